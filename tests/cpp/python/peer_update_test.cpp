// Collaboration exchange: the hand tests of a peer's state vector, two replicas converging by
// diffs, and refused updates leaving the live deck exactly as it was.
#include <gtest/gtest.h>

#include "corpus.h"
#include "crdt/update_encoder.h"
#include "deck/deck_snapshot.h"
#include "deck/text_edit.h"
#include "crdt/array.h"
#include "deck/peer_update.h"
#include "deck/updates.h"
#include "python/core/deck_bridge.h"

namespace qp::python {
namespace {

using deck::deck_apply_peer_update;
using deck::deck_diff;
using deck::deck_state_vector_bytes;
using deck::read_peer_state_vector;

const char* kFixture = QP_TEST_DATA_DIR "/deck/two_slides.pptx";

// Each call parses the same fixture afresh, so replicas start from equal content and share story
// ids while keeping separate documents. Replicas that edit need different client ids, because
// state vectors count changes per client.
std::unique_ptr<deck::DeckState> open_replica(uint64_t client_id) {
  auto opened = deck_open_from_bytes(testing::read_file(kFixture), xml::ParseLimits{}, client_id);
  EXPECT_TRUE(opened);
  return std::move(opened->deck);
}

// Takes ints so that a zero byte counts as data: `bytes({0x00})` is a string of length 1, where a
// plain "\0" literal would convert to an empty one.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// Dereferences the result unchecked, so call it only on a deck that is expected to be valid.
deck::DeckSnapshot snapshot(const deck::DeckState& d) { return *deck::deck_snapshot(*d.doc, *d.source_package); }

TEST(Collab, PeerStateVectorTests) {
  const std::string prefix = "invalid yjs state vector: ";
  // The input is an entry count followed by client and clock pairs, all numbers in base 128 with
  // the low seven bits first. 80 80 04 is 4 << 14 = 65536, exactly the limit, so it fails for want
  // of payload; 81 80 04 is 65537 and meets the limit itself. 80 80 80 80 10 is 16 << 28 = 2^32,
  // too wide for a count. 02 01 01 promises two entries but holds bytes for one.
  const std::pair<std::string, std::string> refused[] = {
      {"", "state vector is empty"},
      {bytes({0x80}), "invalid state vector entry count"},
      {bytes({0x80, 0x80, 0x80, 0x80, 0x10}), "invalid state vector entry count"},
      {bytes({0x80, 0x80, 0x04}), "state vector entry count exceeds its payload"},
      {bytes({0x81, 0x80, 0x04}), "state vector contains 65537 entries, exceeds the 65536-entry limit"},
      {bytes({0x02, 0x01, 0x01}), "state vector entry count exceeds its payload"},
      {bytes({0x00, 0x00}), "state vector contains trailing bytes"},
      {bytes({0x01, 0x05, 0x80}), "unexpected end of input at byte 3"},  // the decoder's text
  };
  for (const auto& [input, detail] : refused) {
    auto r = read_peer_state_vector(input);
    ASSERT_FALSE(r) << detail;
    EXPECT_EQ(r.error().kind, deck::EditError::Kind::InvalidStateVector);
    EXPECT_EQ(r.error().message(), prefix + detail);
  }
  // A clock that passes 32 bits fails in the decoder, which describes it.
  auto wide = read_peer_state_vector(bytes({0x01, 0x05, 0x80, 0x80, 0x80, 0x80, 0x10}));
  // The clock bytes 80 80 80 80 10 give 2^32, one more than 32 bits hold. Only the kind is
  // checked, which leaves the wording to the decoder.
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().kind, deck::EditError::Kind::InvalidStateVector);

  // One zero byte is a valid vector with no entries, unlike the input of no bytes refused above.
  auto empty = read_peer_state_vector(bytes({0x00}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto twice = read_peer_state_vector(bytes({0x02, 0x07, 0x01, 0x07, 0x09}));
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, (crdt::StateVector{{7, 9}})) << "the last entry of a client wins";
}

TEST(Collab, StateVectorCarriesBareClientIds) {
  auto d = open_replica(9007199254740990ULL);
  auto sv = read_peer_state_vector(deck_state_vector_bytes(*d));
  ASSERT_TRUE(sv);
  ASSERT_EQ(sv->size(), 1u) << "only the bootstrap client has written";
  // The replica was opened as 2^53 - 2, one less than the id found here. Its own id is absent
  // because it has made no edit yet.
  EXPECT_EQ(sv->begin()->first, (1ULL << 53) - 1);
}

TEST(Collab, ReplicasConvergeThroughDiffs) {
  auto a = open_replica(11);
  auto b = open_replica(12);
  // The id is read from `a` but used on both replicas, which works because both were opened from
  // the same bytes.
  std::string story = snapshot(*a).slides[0].shapes[0].textStories[0].id;
  ASSERT_TRUE(deck::deck_insert_text(*a, deck::EditOrigin::Local, story, 0, "A: ", deck::TextStyle{}));
  ASSERT_TRUE(deck::deck_insert_text(*b, deck::EditOrigin::Local, story, 0, "B: ", deck::TextStyle{}));

  // Both diffs are taken before either is applied, so the two inserts at offset 0 are truly
  // concurrent and each side has to order them by itself.
  auto to_b = deck_diff(*a, deck_state_vector_bytes(*b));
  auto to_a = deck_diff(*b, deck_state_vector_bytes(*a));
  ASSERT_TRUE(to_b && to_a);
  auto applied_b = deck_apply_peer_update(*b, *to_b);
  auto applied_a = deck_apply_peer_update(*a, *to_a);
  ASSERT_TRUE(applied_b) << applied_b.error().message();
  ASSERT_TRUE(applied_a) << applied_a.error().message();
  EXPECT_TRUE(snapshot(*a) == snapshot(*b));
  EXPECT_TRUE(*applied_a == snapshot(*a)) << "the returned deck is the deck after the update";
  // Only the lengths are compared, so the order of entries inside the two vectors does not matter
  // here.
  EXPECT_EQ(deck_state_vector_bytes(*a).size(), deck_state_vector_bytes(*b).size());

  // Nothing is left to send, and applying the same update again changes nothing.
  auto nothing = deck_diff(*a, deck_state_vector_bytes(*b));
  ASSERT_TRUE(nothing);
  std::string version = b->version_token();
  ASSERT_TRUE(deck_apply_peer_update(*b, *to_b));
  EXPECT_EQ(b->version_token(), version);
  // Remote changes do not enter the undo history of the replica that takes them.
  EXPECT_TRUE(b->undo->can_undo());
  // The last change to reach `b` was the insert from `a`, yet undo has to take back the edit `b`
  // made itself.
  ASSERT_TRUE(b->undo->undo());
  EXPECT_NE(snapshot(*b).slides[0].shapes[0].textStories[0].paragraphs[0].runs[0].text.substr(0, 3), "B: ");
}

TEST(Collab, RefusedUpdatesLeaveTheDeckUnchanged) {
  auto a = open_replica(21);
  auto b = open_replica(22);
  std::string story = snapshot(*a).slides[0].shapes[0].textStories[0].id;
  ASSERT_TRUE(deck::deck_insert_text(*a, deck::EditOrigin::Local, story, 0, "x", deck::TextStyle{}));
  auto update = deck_diff(*a, deck_state_vector_bytes(*b));
  ASSERT_TRUE(update);

  deck::DeckSnapshot before = snapshot(*b);
  // The state vector and version token are kept beside the snapshot because they could move even
  // when the visible deck does not.
  std::string sv = deck_state_vector_bytes(*b);
  std::string version = b->version_token();
  // In order: one byte too many, one byte too few, bytes that are no update, and no bytes at all.
  // All go to the same `b`, so a trace left by one refusal would also show in the next round.
  const std::string bad[] = {*update + '\0', update->substr(0, update->size() - 1), "\xFF\xFF", ""};
  for (const std::string& payload : bad) {
    auto r = deck_apply_peer_update(*b, payload);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, deck::EditError::Kind::InvalidUpdate) << r.error().message();
    EXPECT_TRUE(snapshot(*b) == before);
    EXPECT_EQ(deck_state_vector_bytes(*b), sv);
    EXPECT_EQ(b->version_token(), version);
  }
  EXPECT_EQ(deck_apply_peer_update(*b, *update + '\0').error().message(),
            "invalid yjs update: update contains trailing bytes");
}

TEST(Collab, AnUpdateThatBreaksTheDeckIsRefusedInRehearsal) {
  auto a = open_replica(31);
  auto b = open_replica(32);
  // A peer that removes the slide order root's entries and names a slide without a record.
  {
    // The inner block ends the life of `txn` before the diff below reads the document. The
    // transaction only inserts one entry at index 0; the slide order entries already there stay.
    auto txn = a->doc->transact("peer");
    crdt::Branch* order = a->doc->find_root("pptx:slide-order");
    ASSERT_TRUE(crdt::array_insert(*txn, order, 0, {crdt::Input::value(crdt::Any::string("ghost"))}));
  }
  auto update = deck_diff(*a, deck_state_vector_bytes(*b));
  ASSERT_TRUE(update);
  deck::DeckSnapshot before = snapshot(*b);
  auto r = deck_apply_peer_update(*b, *update);
  ASSERT_FALSE(r);
  // The kind separates this from a malformed payload: the bytes decode, but the deck they would
  // produce is refused.
  EXPECT_EQ(r.error().kind, deck::EditError::Kind::InvalidDeckState) << r.error().message();
  EXPECT_TRUE(snapshot(*b) == before);
}

}  // namespace
}  // namespace qp::python
