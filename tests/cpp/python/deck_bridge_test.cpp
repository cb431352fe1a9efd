// The deck bridge: opening from bytes (fingerprint, opening numbers, refusals), the slide id
// list over damaged slide orders, the limits and generated client ids.
#include "python/core/deck_bridge.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "corpus.h"
#include "crdt/array.h"
#include "crdt/map.h"
#include "deck/front/open.h"
#include "deck/store/deck_state.h"
#include "deck/store/layout.h"
#include "deck/store/source_shapes.h"

namespace qp::python {
namespace {

// QP_TEST_DATA_DIR has to be a string literal, since it is joined to the path by literal
// concatenation.
const char* kBridgeDeck = QP_TEST_DATA_DIR "/deck/two_slides.pptx";

std::string error_text(const BindingError& e) { return binding_error_to_lazy(e).message; }

TEST(DeckBridge, FingerprintIsTheSha256OfTheBytes) {
  const std::string abc = "abc";
  // Pins the hash function to the well-known digest of "abc" first, so that it can serve below as
  // the reference for the deck's fingerprint.
  EXPECT_EQ(sha256_hex({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  auto bytes = testing::read_file(kBridgeDeck);
  auto opened = deck_open_from_bytes(bytes, xml::ParseLimits{}, 1);
  ASSERT_TRUE(opened);
  auto fingerprint = crdt::map_get(opened->deck->doc->find_root(deck::kRootMeta), "fingerprint");
  ASSERT_TRUE(fingerprint);
  EXPECT_EQ(fingerprint->any.as_string(), sha256_hex(bytes));
}

// A file's bytes handed over are kept as the deck's source bytes, not copied: the input is held
// once. The fingerprint and the deck are those of the borrowed road.
TEST(DeckBridge, HandedOverBytesAreKeptNotCopied) {
  auto bytes = testing::read_file(kBridgeDeck);
  auto borrowed = deck_open_from_bytes(bytes, xml::ParseLimits{}, 1);
  ASSERT_TRUE(borrowed);
  // Makes a separate copy to hand over, because the original bytes are needed again for the
  // fingerprint check. The buffer's address is noted before the move, as the vector no longer owns
  // it afterwards.
  std::vector<uint8_t> owned(bytes.begin(), bytes.end());
  const uint8_t* buffer = owned.data();
  auto opened = deck_open_from_owned_bytes(std::move(owned), xml::ParseLimits{}, 1);
  ASSERT_TRUE(opened);
  const model::SharedBytes& source = qp::deck::deck_source(*opened->deck)->sourceBytes;
  ASSERT_TRUE(source.data);
  // The same address shows that the buffer itself was taken over; equal contents alone would also
  // hold for a copy.
  EXPECT_EQ(source.data->data(), buffer);
  EXPECT_TRUE(source == qp::deck::deck_source(*borrowed->deck)->sourceBytes);
  auto fingerprint = crdt::map_get(opened->deck->doc->find_root(deck::kRootMeta), "fingerprint");
  ASSERT_TRUE(fingerprint);
  EXPECT_EQ(fingerprint->any.as_string(), sha256_hex(bytes));

  // Begins with the letters of a ZIP signature but is no archive, so the open must fail as a
  // package error.
  const uint8_t junk[] = {'P', 'K', 0, 0};
  auto bad = deck_open_from_owned_bytes(std::vector<uint8_t>(std::begin(junk), std::end(junk)), xml::ParseLimits{}, 1);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(std::holds_alternative<PptxParseError>(bad.error()));
}

TEST(DeckBridge, OpeningNumbersAdvanceOnlyOnSuccess) {
  auto bytes = testing::read_file(kBridgeDeck);
  auto first = deck_open_from_bytes(bytes, xml::ParseLimits{}, 1);
  ASSERT_TRUE(first);
  const uint8_t junk[] = {'P', 'K', 0, 0};
  auto bad = deck_open_from_bytes(junk, xml::ParseLimits{}, 1);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(std::holds_alternative<PptxParseError>(bad.error()));
  // The bytes are good and only the client ID 0 is refused, so this is a second kind of failure
  // that must not use up a number.
  auto bad_client = deck_open_from_bytes(bytes, xml::ParseLimits{}, 0);
  ASSERT_FALSE(bad_client);
  EXPECT_EQ(error_text(bad_client.error()), "invalid client ID 0");
  auto second = deck_open_from_bytes(bytes, xml::ParseLimits{}, 1);
  ASSERT_TRUE(second);
  // The numbers run on across decks, so the test compares with the first open and not with a fixed
  // value. Two failed opens lie between, yet the difference is 1.
  EXPECT_EQ(second->opening_number, first->opening_number + 1);
  // Peeking shows the number the next successful open would get.
  EXPECT_EQ(peek_opening_number(), second->opening_number + 1);
}

TEST(DeckBridge, LimitsApplyToTheOpen) {
  auto bytes = testing::read_file(kBridgeDeck);
  LimitsArg arg;
  // Limits are set by index, and entries left unset keep their defaults, as the check on
  // max_xml_depth shows.
  arg.values[7] = 1;  // max_shapes
  xml::ParseLimits limits = parse_limits_from_arg(arg);
  EXPECT_EQ(limits.max_shapes, 1u);
  EXPECT_EQ(limits.max_xml_depth, xml::ParseLimits{}.max_xml_depth);
  auto opened = deck_open_from_bytes(bytes, limits, 1);
  ASSERT_FALSE(opened);
  EXPECT_NE(error_text(opened.error()).find("PPTX resource limit"), std::string::npos) << error_text(opened.error());
}

TEST(DeckBridge, SlideIdsListEachSlideOnceAndSkipEntriesWithoutARecord) {
  auto bytes = testing::read_file(kBridgeDeck);
  auto opened = deck_open_from_bytes(bytes, xml::ParseLimits{}, 3);
  ASSERT_TRUE(opened);
  deck::DeckState& d = *opened->deck;
  auto ids = deck_slide_ids(d);
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 2u);

  crdt::Branch* order = d.doc->find_root(deck::kRootSlideOrder);
  {
    // The inner block ends the transaction before the order is read again. The order then holds
    // first id, second id, first id, 7, and the list must still be the two ids.
    auto txn = d.doc->transact("test");
    ASSERT_TRUE(crdt::array_insert(*txn, order, 2, {crdt::Input::value(crdt::Any::string((*ids)[0])),
                                                    crdt::Input::value(crdt::Any::number(7))}));
  }
  auto again = deck_slide_ids(d);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *ids) << "a repeated id keeps its first place; other entries are skipped";

  {
    auto txn = d.doc->transact("test");
    // Puts an id without a slide record at the front, which must neither shift the real ids nor
    // make the call fail.
    ASSERT_TRUE(crdt::array_insert(*txn, order, 0, {crdt::Input::value(crdt::Any::string("ghost"))}));
  }
  auto lenient = deck_slide_ids(d);
  ASSERT_TRUE(lenient) << "an entry without a slide record is skipped";
  EXPECT_EQ(*lenient, *ids);
}

TEST(DeckBridge, GeneratedClientIds) {
  // Odd numbers drop to the even number below, as 3 gives 2, but 0 and 1 both give 1, so the
  // result is never 0 in these cases. 1 << 53 gives the same as 0. The number just above
  // kMaxClientId is brought back into range by subtracting 1 << 52.
  const std::pair<uint64_t, uint64_t> cases[] = {
      {0, 1}, {1, 1}, {2, 2}, {3, 2}, {~0ULL, (1ULL << 52) - 2}, {1ULL << 53, 1}, {0x1234, 0x1234},
      {deck::kMaxClientId, deck::kMaxClientId - 1}, {deck::kMaxClientId + 1, deck::kMaxClientId + 1 - (1ULL << 52)},
  };
  for (const auto& [bits, id] : cases) EXPECT_EQ(client_id_from_random_bits(bits), id) << bits;
  auto a = random_u64();
  auto b = random_u64();
  ASSERT_TRUE(a && b);
  // Two equal draws of 64 random bits are so unlikely that a match would point to a fixed source.
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace qp::python
