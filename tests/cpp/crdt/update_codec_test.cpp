/*
 * Checks the binary form of CRDT updates and state vectors in both directions: good updates decode
 * and encode back to the same bytes, and bad input is refused with a fixed status and byte offset.
 * An update on the wire is a client count, one section per client (struct count, client, first
 * clock, structs), then a delete set. Three readers go over the same bytes: decode_update builds
 * the structs, outline_update summarises them, and decode_lone_struct takes only the one-struct
 * form. Most tests therefore hold one reader against another, with decode_update as the reference.
 * Inputs are fixtures, bytes written with Lib0Encoder, or literal byte lists whose offsets count
 * from 0.
 */
#include <gtest/gtest.h>

#include "crdt/lib0_encoder.h"
#include "crdt_test_util.h"

namespace qp::crdt {
namespace {

using test::bytes;
using test::fixture;

TEST(UpdateCodec, ContentRefsArePinned) {
  // Index of each content alternative -> its wire ref, as in Yjs's contentRefs.
  EXPECT_EQ(content_ref(Content{std::monostate{}}), 0);
  EXPECT_EQ(content_ref(Content{ContentDeleted{}}), 1);
  EXPECT_EQ(content_ref(Content{ContentJson{}}), 2);
  EXPECT_EQ(content_ref(Content{ContentBinary{}}), 3);
  EXPECT_EQ(content_ref(Content{ContentString{}}), 4);
  EXPECT_EQ(content_ref(Content{ContentEmbed{}}), 5);
  EXPECT_EQ(content_ref(Content{ContentFormat{}}), 6);
  EXPECT_EQ(content_ref(Content{ContentType{}}), 7);
  EXPECT_EQ(content_ref(Content{ContentAny{}}), 8);
  EXPECT_EQ(content_ref(Content{ContentDoc{}}), 9);
  // Skip takes the number just past the last content ref, and GC shares 0 with the empty
  // alternative, so one number tells a struct's kind. A new content alternative placed anywhere
  // but the end would shift the refs after it and change how stored updates read.
  EXPECT_EQ(kRefSkip, 10);
}

TEST(UpdateCodec, FixturesDecodeAndReencodeByteForByte) {
  for (const char* name : {"kinds.bin", "concurrent_a.bin", "concurrent_b.bin", "concurrent_merged.bin", "chain_1.bin",
                           "chain_2.bin", "collected.bin"}) {
    std::string u = fixture(name);
    // Stops a fixture that yields no bytes under its own name, before it shows up as a decoding
    // error.
    ASSERT_FALSE(u.empty()) << name;
    auto d = decode_update(u);
    ASSERT_TRUE(d.ok()) << name << ": " << d.error().message();
    EXPECT_EQ(test::hex(encode_update(*d)), test::hex(u)) << name;
  }
}

// Every content kind and struct kind in one hand-made update: skip, GC, and items with
// deleted, JSON, binary, string, embed, format, type (each ref), Any and doc contents.
TEST(UpdateCodec, EveryStructAndContentKindRoundTrips) {
  Lib0Encoder e;
  e.write_var_uint(1);   // one client
  // Must equal the number of structs written below: GC, skip, nine root items, the keyed item and
  // the item with an origin make 13 only if the keyed one is counted among ten parented items.
  // Adding a struct means raising this and the size expected of blocks.
  e.write_var_uint(13);  // structs
  e.write_var_uint(9);   // client
  e.write_var_uint(0);   // clock
  e.write_u8(0); e.write_var_uint(2);                                        // GC 0..1
  e.write_u8(10); e.write_var_uint(1);                                       // skip 2
  // With none of the origin bits set, an item has to name its parent: marker 1 says a root name
  // follows, here "r". Marker 0 would announce the id of a parent item instead.
  auto root_item = [&](uint8_t ref) { e.write_u8(ref); e.write_var_uint(1); e.write_string("r"); };
  root_item(1); e.write_var_uint(2);                                         // deleted 3..4
  root_item(2); e.write_var_uint(2); e.write_string("{\"a\":1}"); e.write_string("undefined");
  root_item(3); e.write_bytes(bytes({1, 2}));
  // Three bytes of UTF-8, so the length prefix on the wire is 3 while the item takes up only two
  // clocks.
  root_item(4); e.write_string("h\xC3\xA9");                                 // 2 units
  root_item(5); e.write_string("{\"img\":true}");
  root_item(6); e.write_string("bold"); e.write_string("true");
  root_item(7); e.write_var_uint(3); e.write_string("p");                    // XML element "p"
  root_item(7); e.write_var_uint(1);                                         // map
  // 0x20 announces a key, written after the parent; the low bits still hold ref 8.
  e.write_u8(0x20 | 8); e.write_var_uint(1); e.write_string("r"); e.write_string("key");
  e.write_var_uint(1); e.write_any(Any::number(1));                          // Any with a key
  root_item(9); e.write_string("guid-1"); e.write_any(Any::object({}));
  // 0x80 announces an origin, here client 9 clock 4, the last clock of the deleted run. The parent
  // is left out, since an item with an origin takes it from there.
  e.write_u8(0x80 | 8); e.write_var_uint(9); e.write_var_uint(4); e.write_var_uint(1); e.write_any(Any::null());
  // The delete set: one client, 9, with one range starting at clock 3 of length 2, which matches
  // the deleted item at 3..4.
  e.write_var_uint(1); e.write_var_uint(9); e.write_var_uint(1); e.write_var_uint(3); e.write_var_uint(2);
  std::string u = e.take();
  auto d = decode_update(u);
  ASSERT_TRUE(d.ok()) << d.error().message();
  ASSERT_EQ(d->clients.size(), 1u);
  const auto& blocks = d->clients[0].blocks;
  ASSERT_EQ(blocks.size(), 13u);
  EXPECT_EQ(blocks[3].id.clock, 5u);  // after GC(2), skip(1), deleted(2)
  EXPECT_EQ(blocks[5].length, 2u);    // the string counts UTF-16 units
  EXPECT_EQ(blocks[8].content.type.ref, TypeRef::XmlElement);
  EXPECT_EQ(blocks[8].content.type.name, "p");
  EXPECT_EQ(test::hex(encode_update(*d)), test::hex(u));
}

// A byte string a decoder must refuse, with the code and the offset it must report.
struct Refusal {
  const char* what;
  std::string wire;
  DecodeStatus status;
  // Which byte is named depends on the fault: a bad value is reported where it starts, a length or
  // clock fault at the start of its struct, range or entry, and missing input at the end of the
  // bytes.
  uint64_t offset;
};

// Decode is any callable from wire bytes to a result with ok() and error(). ASSERT_FALSE returns
// from this helper at the first input wrongly accepted, so the cases after it do not run, while a
// wrong status or offset lets the loop go on.
template <class Decode>
void expect_refusals(std::initializer_list<Refusal> cases, Decode decode) {
  for (const Refusal& c : cases) {
    auto d = decode(c.wire);
    ASSERT_FALSE(d.ok()) << c.what;
    EXPECT_EQ(d.error().status, c.status) << c.what << ": " << d.error().message();
    EXPECT_EQ(d.error().offset, c.offset) << c.what;
  }
}

// The offsets are part of the contract. The empty string item is refused at 4, where its struct
// begins, although the zero length stands at 8. The repeated client is refused at 6, the start of
// its section, although the id stands at 7; a client id out of range is refused at the id itself,
// at 2.
TEST(UpdateCodec, MalformedUpdatesAreRefusedWithCodeAndOffset) {
  // The long runs are variable-length integers with seven bits a byte, lowest first. Seven bytes
  // 0x80 and then 0x10 give 16 * 2^49 = 2^53, one too many; seven bytes 0xFF and then 0x0F give
  // 2^53-1, the largest allowed. Starting with 0xFE gives 2^53-2, which a struct of length 2
  // carries to 2^53, hence the overflow at 11, where that struct starts.
  expect_refusals({
      {"empty", bytes({}), DecodeStatus::UnexpectedEnd, 0},
      {"no delete set", bytes({0}), DecodeStatus::UnexpectedEnd, 1},
      {"client count beyond input", bytes({0x7F, 0}), DecodeStatus::CountExceedsInput, 0},
      {"struct count beyond input", bytes({1, 0x7F, 1, 0}), DecodeStatus::CountExceedsInput, 1},
      {"unknown struct kind", bytes({1, 1, 1, 0, 11}), DecodeStatus::UnknownStructKind, 4},
      {"GC of length zero", bytes({1, 1, 1, 0, 0, 0, 0}), DecodeStatus::EmptyStruct, 4},
      {"empty string item", bytes({1, 1, 1, 0, 4, 1, 1, 'r', 0, 0}), DecodeStatus::EmptyStruct, 4},
      {"bad parent marker", bytes({1, 1, 1, 0, 8, 2}), DecodeStatus::InvalidParentInfo, 5},
      {"unknown type ref", bytes({1, 1, 1, 0, 7, 1, 1, 'r', 7, 0}), DecodeStatus::UnknownTypeRef, 8},
      {"bad JSON", bytes({1, 1, 1, 0, 2, 1, 1, 'r', 1, 1, '{', 0}), DecodeStatus::InvalidJson, 9},
      {"truncated item", bytes({1, 1, 1, 0, 4, 1, 1, 'r', 3, 'a'}), DecodeStatus::UnexpectedEnd, 10},
      {"clock overflow", bytes({1, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 2, 0}),
       DecodeStatus::ClockOverflow, 11},
      // Ids, clocks and lengths beyond what a JavaScript peer holds exactly (2^53 - 1).
      {"struct client beyond 2^53-1", bytes({1, 1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x10, 0, 0, 1, 0}),
       DecodeStatus::ClientOverflow, 2},
      {"client 2^64-1", bytes({1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 1, 0}),
       DecodeStatus::ClientOverflow, 2},
      {"origin client beyond 2^53-1", bytes({1, 1, 1, 0, 0x84, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x10, 0}),
       DecodeStatus::ClientOverflow, 5},
      {"parent client beyond 2^53-1", bytes({1, 1, 1, 0, 8, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x10, 0}),
       DecodeStatus::ClientOverflow, 6},
      {"deletion client beyond 2^53-1", bytes({0, 1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x10, 1, 0, 1}),
       DecodeStatus::ClientOverflow, 2},
      {"struct length beyond 2^53-1", bytes({1, 1, 1, 0, 1, 1, 1, 'r', 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x10, 0}),
       DecodeStatus::ClockOverflow, 4},
      {"clock plus length beyond 2^53-1", bytes({1, 1, 1, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 2, 0}),
       DecodeStatus::ClockOverflow, 11},
      {"deletion beyond 2^53-1", bytes({0, 1, 5, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1}),
       DecodeStatus::ClockOverflow, 4},
      {"client twice", bytes({2, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0}), DecodeStatus::DuplicateClient, 6},
      {"delete client twice", bytes({0, 2, 5, 1, 0, 1, 5, 1, 2, 1}), DecodeStatus::DuplicateClient, 6},
      {"trailing byte", bytes({0, 0, 0}), DecodeStatus::TrailingBytes, 2},
      {"string not UTF-8", bytes({1, 1, 1, 0, 4, 1, 1, 'r', 1, 0xFF, 0}), DecodeStatus::InvalidUtf8, 8},
      {"key not UTF-8", bytes({1, 1, 1, 0, 0x28, 1, 1, 'r', 1, 0xFF, 1, 1, 126, 0}), DecodeStatus::InvalidUtf8, 8},
      {"unknown value tag", bytes({1, 1, 1, 0, 8, 1, 1, 'r', 1, 0x10, 0}), DecodeStatus::UnknownValueTag, 9},
      {"value string not UTF-8", bytes({1, 1, 1, 0, 8, 1, 1, 'r', 1, 119, 1, 0xFF, 0}), DecodeStatus::InvalidUtf8, 10},
  }, [](const std::string& wire) {
    // Reading the outline refuses exactly what decoding refuses, at the same place; read as one
    // struct alone, it is refused too.
    auto outline = outline_update(wire);
    auto decoded = decode_update(wire);
    BlockRef lone;
    // This reader returns a bare bool with no status or offset, so refusal is the only thing to
    // compare.
    EXPECT_FALSE(decode_lone_struct(wire, StructStore{}, lone));
    EXPECT_EQ(outline.ok(), decoded.ok());
    // An error may be read only from a refused result; a disagreement between the two has already
    // failed above.
    if (!outline.ok() && !decoded.ok()) {
      EXPECT_EQ(outline.error().status, decoded.error().status);
      EXPECT_EQ(outline.error().offset, decoded.error().offset);
    }
    // Handing back the decoded result lets expect_refusals check it against the table, which
    // through the comparisons above pins the outline's status and offset as well.
    return decoded;
  });
  // The text for trailing bytes names no position, though the error's offset is 2; the count
  // message below does name one.
  EXPECT_EQ(decode_update(bytes({0, 0, 0})).error().message(), "update contains trailing bytes");
  EXPECT_EQ(decode_update(bytes({1})).error().message(), "count exceeds the remaining input at byte 0");
}

TEST(UpdateCodec, AClientTwiceIsRefusedAmongManyClients) {
  // The first sixteen clients of an update are told apart by a scan, later ones through a set: a
  // repeat of either is refused at its section, by both readings.
  struct Case {
    // Clients appended after 1..20. 3 and 16 repeat one from the scanned sixteen, 16 being the
    // last of them, and 18 repeats one kept in the set.
    std::vector<uint64_t> repeated;
    bool ok;
  };
  for (const Case& c : {Case{{}, true}, Case{{3}, false}, Case{{16}, false}, Case{{18}, false}}) {
    std::vector<uint64_t> clients;
    for (uint64_t k = 1; k <= 20; ++k) clients.push_back(k);
    clients.insert(clients.end(), c.repeated.begin(), c.repeated.end());
    // At most 21 clients, so the count fits one byte; from 128 on it would need a longer encoding.
    std::string wire(1, static_cast<char>(clients.size()));
    size_t last = 0;
    for (uint64_t client : clients) {
      // Ends up as the start of the last section, which is the repeated one when there is a
      // repeat. Sections are five bytes long, so the 21st starts at 1 + 20 * 5 = 101.
      last = wire.size();
      wire += bytes({1, static_cast<uint8_t>(client), 0, 0, 1});  // one GC struct of length 1
    }
    // The empty delete set. Without it the list with no repeat would be refused too, for ending
    // early.
    wire += bytes({0});
    auto decoded = decode_update(wire);
    auto outline = outline_update(wire);
    ASSERT_EQ(decoded.ok(), c.ok);
    ASSERT_EQ(outline.ok(), c.ok);
    if (c.ok) continue;
    EXPECT_EQ(decoded.error().status, DecodeStatus::DuplicateClient);
    EXPECT_EQ(decoded.error().offset, last);
    EXPECT_EQ(outline.error().status, DecodeStatus::DuplicateClient);
    EXPECT_EQ(outline.error().offset, last);
  }
}

// An update of one struct alone, read without the records of a whole update: exactly the updates
// decode_update reads as one client with one struct, starting where the store's clocks of the
// client end, and no deletions are taken, each into the struct decode_update gives (re-encoded
// byte for byte from it alone); every other form, and every prefix of a taken one, is not.
TEST(UpdateCodec, AStructAloneReadsAsTheWholeUpdateReadsIt) {
  const StructStore store;  // every client's clocks end at 0
  // In the first byte of an item 0x80 announces an origin, 0x40 a right origin and 0x20 a key, so
  // 0xC4 is a string (4) followed by two ids, 7:2 and 8:0. The table does not say which inputs are
  // taken; that is worked out below from the full decoding.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"string under a root", bytes({1, 1, 5, 0, 4, 1, 1, 'r', 2, 'h', 'i', 0})},
      {"string after an origin", bytes({1, 1, 5, 0, 0x84, 7, 2, 1, 'x', 0})},
      {"string between two origins", bytes({1, 1, 5, 0, 0xC4, 7, 2, 8, 0, 1, 'x', 0})},
      {"string before a right origin", bytes({1, 1, 5, 0, 0x44, 7, 2, 3, 'a', 'b', 'c', 0})},
      {"keyed value under a root", bytes({1, 1, 5, 0, 0x28, 1, 1, 'm', 1, 'k', 1, 125, 0, 0})},
      {"item under an item", bytes({1, 1, 5, 0, 4, 0, 7, 2, 1, 'x', 0})},
      {"a client named with no deletions", bytes({1, 1, 5, 0, 0x84, 7, 2, 1, 'x', 1, 7, 0})},
      {"GC alone", bytes({1, 1, 5, 0, 0, 4, 0})},
      {"starting past the store's clocks", bytes({1, 1, 5, 3, 0x84, 7, 2, 1, 'x', 0})},
      {"two structs", bytes({1, 2, 5, 0, 0x84, 7, 2, 1, 'x', 0x84, 5, 0, 1, 'y', 0})},
      {"two clients", bytes({2, 1, 5, 0, 0x84, 7, 2, 1, 'x', 1, 6, 0, 0, 1, 0})},
      {"with a deletion", bytes({1, 1, 5, 0, 0x84, 7, 2, 1, 'x', 1, 7, 1, 0, 1})},
      {"no struct", bytes({1, 0, 5, 0, 0})},
      {"nothing", bytes({0, 0})},
  };
  for (const auto& [what, wire] : cases) {
    auto decoded = decode_update(wire);
    ASSERT_TRUE(decoded.ok()) << what << ": " << decoded.error().message();
    // The expected answer, from decode_update's view of the same bytes. The clock must be 0
    // because the store is empty: the case starting at clock 3 is a valid update of one struct,
    // yet leaves a gap after the store's end and is not taken.
    const bool alone = decoded->clients.size() == 1 && decoded->clients[0].blocks.size() == 1 &&
                       delete_set_empty(decoded->delete_set) && decoded->clients[0].blocks[0].id.clock == 0;
    BlockRef lone;
    ASSERT_EQ(decode_lone_struct(wire, store, lone), alone) << what;
    if (!alone) continue;
    DecodedUpdate rebuilt;
    // Only the client number comes from the full decoding; the struct is the one read alone, so
    // anything it lost would show in the encoded bytes.
    rebuilt.clients.push_back(ClientBlocks{decoded->clients[0].client, {}});
    rebuilt.clients[0].blocks.push_back(std::move(lone));
    EXPECT_EQ(test::hex(encode_update(rebuilt)), test::hex(encode_update(*decoded))) << what;
    // Starts with no bytes at all and stops one short of the whole, which was just taken.
    for (size_t n = 0; n < wire.size(); ++n) {
      BlockRef part;
      EXPECT_FALSE(decode_lone_struct(wire.substr(0, n), store, part)) << what << ", first " << n << " bytes";
    }
    BlockRef longer;
    EXPECT_FALSE(decode_lone_struct(wire + bytes({0}), store, longer)) << what << " with a trailing byte";
  }
}

// The counts come first and the delete set last, so even a cut that falls exactly between two
// structs leaves something promised and absent.
TEST(UpdateCodec, EveryPrefixOfAValidUpdateIsRefused) {
  std::string u = fixture("kinds.bin");
  for (size_t n = 0; n < u.size(); ++n) {
    EXPECT_FALSE(decode_update(u.substr(0, n)).ok()) << n;
    EXPECT_FALSE(outline_update(u.substr(0, n)).ok()) << n;
  }
}

TEST(UpdateCodec, AnOutlineNamesWhatTheDecodedUpdateNames) {
  // Every struct and content kind: the outline read from the bytes and the one taken from the
  // decoded update agree on runs, named clients (in order) and deletions.
  std::string u = fixture("kinds.bin");
  auto decoded = decode_update(u);
  auto read = outline_update(u);
  ASSERT_TRUE(decoded.ok() && read.ok());
  const UpdateOutline taken = update_outline(*decoded);
  ASSERT_EQ(read->runs.size(), taken.runs.size());
  // Compared index by index, so the order of the runs must agree as well as their contents.
  for (size_t i = 0; i < taken.runs.size(); ++i) {
    EXPECT_EQ(read->runs[i].client, taken.runs[i].client);
    EXPECT_EQ(read->runs[i].clock, taken.runs[i].clock);
    EXPECT_EQ(read->runs[i].end, taken.runs[i].end);
    EXPECT_EQ(read->runs[i].structs, taken.runs[i].structs);
    EXPECT_EQ(read->runs[i].skips, taken.runs[i].skips);
  }
  ASSERT_EQ(read->named.size(), taken.named.size());
  for (size_t i = 0; i < taken.named.size(); ++i) {
    EXPECT_EQ(read->named[i].client, taken.named[i].client);
    EXPECT_EQ(read->named[i].end, taken.named[i].end);
    EXPECT_EQ(read->named[i].referenced, taken.named[i].referenced);
  }
  // Compares only how many clients have deletions, not their ranges.
  EXPECT_EQ(read->delete_set.clients.size(), decoded->delete_set.clients.size());
}

TEST(UpdateCodec, StateVectorsReadStrictly) {
  auto sv = decode_state_vector(bytes({2, 5, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 7}));
  ASSERT_TRUE(sv.ok());
  EXPECT_EQ((*sv)[5], 3u);
  EXPECT_EQ((*sv)[kMaxClientId], 7u);  // the largest id a JavaScript peer holds exactly
  // The input listed client 5 first, but the larger id is written first here, so a state vector
  // need not encode back to the bytes it was read from.
  EXPECT_EQ(test::hex(encode_state_vector(*sv)), "02ffffffffffffff0f070503");
  // A bad clock is reported at the start of its entry: in the last case the client stands at 1 and
  // the clock at 2, and the offset is 1.
  expect_refusals({
      {"trailing byte", bytes({0, 0}), DecodeStatus::TrailingBytes, 1},
      {"count beyond input", bytes({3, 1, 1}), DecodeStatus::CountExceedsInput, 0},
      {"client 2^53", bytes({1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x10, 0}), DecodeStatus::ClientOverflow, 1},
      {"client 2^64-1", bytes({2, 5, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 7}),
       DecodeStatus::ClientOverflow, 3},
      {"clock 2^53", bytes({1, 5, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x10}), DecodeStatus::ClockOverflow, 1},
  }, [](const std::string& wire) { return decode_state_vector(wire); });
  EXPECT_EQ(decode_state_vector(bytes({1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x10, 0})).error().message(),
            "client id out of range at byte 1");
}

// The largest exchangeable values are accepted: client 2^53-1, and a struct reaching clock 2^53-1.
TEST(UpdateCodec, TheLargestExchangeableIdsAndClocksAreAccepted) {
  // One GC struct from clock 0 with length 2^53-1 ends exactly on the limit; one clock more would
  // be refused. The delete set names the same client with a range from 0 of length 2^53-2, given
  // by the leading 0xFE.
  std::string u = bytes({1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                         0xFF, 0x0F, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 0, 0xFE, 0xFF, 0xFF, 0xFF,
                         0xFF, 0xFF, 0xFF, 0x0F});
  auto d = decode_update(u);
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_EQ(d->clients[0].client, kMaxClientId);
  EXPECT_EQ(d->clients[0].blocks[0].length, kMaxClock);
  EXPECT_EQ(test::hex(encode_update(*d)), test::hex(u));
}

}  // namespace
}  // namespace qp::crdt
