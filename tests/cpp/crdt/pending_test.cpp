/*
 * Checks how structs and deletions that arrive before what they depend on are held back and later
 * integrated. The PendingStore tests drive the store directly: they park, wait, wake, take and
 * roll back, and compare its contents as the text that parked() builds. The ApplyUpdate tests go
 * through whole documents instead, feeding hand-encoded updates from text_item and gc_from and
 * checking the outcome, what still waits and the encoded state. The last two cover limits: how
 * much may wait, and which extreme ids and lengths are refused, at decoding or at application.
 */
#include <gtest/gtest.h>

#include <variant>

#include "crdt/lib0_encoder.h"
#include "crdt/pending.h"
#include "crdt/struct_store.h"
#include "crdt_test_util.h"
#include "crdt_updates.h"

namespace qp::crdt {
namespace {

using test::apply_bytes;
using test::describe_doc;
using test::gc_per_client;
using test::new_doc;

BlockRef gc_ref(uint64_t client, uint64_t clock, uint64_t length) {
  BlockRef ref;
  ref.kind = BlockRef::Kind::Gc;
  ref.id = Id{client, clock};
  ref.length = length;
  return ref;
}

// The parked structs and deletions as "client:clock+length" words.
std::string parked(const PendingStore& p) {
  // Structs end in a space and deletions begin with one, so an empty store reads "/". Ends are
  // exclusive: a deletion of 5 clocks from 10 prints as 10-15. Nothing is sorted here, so the
  // expected strings also check the order in which the store iterates.
  std::string out;
  for (const auto& [client, run] : p.structs())
    for (const auto& [clock, ref] : run) out += std::to_string(client) + ":" + std::to_string(clock) + "+" + std::to_string(ref.length) + " ";
  out += "/";
  for (const auto& [client, ranges] : p.deletions())
    for (const auto& [start, end] : ranges) out += " " + std::to_string(client) + ":" + std::to_string(start) + "-" + std::to_string(end);
  return out;
}

// Where two structs share clocks, the one with the lower start keeps them and the other loses its
// head: 3+4 holds 3..6, so 5+4 (5..8) shrinks to 7+2, whichever was parked first. With equal
// starts the one already there stays, and the longer newcomer adds its tail, 5+2.
TEST(PendingStore, ParkedStructsKeepClockOrderWithoutOverlap) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, uint64_t>> parks;  // (clock, length) of client 4, in order
    const char* expected;
  };
  const Case cases[] = {
      {"out of order", {{10, 2}, {3, 2}, {6, 1}}, "4:3+2 4:6+1 4:10+2 /"},
      {"covered by an earlier one", {{3, 5}, {4, 2}}, "4:3+5 /"},
      {"the earlier keeps what they share", {{3, 4}, {5, 4}}, "4:3+4 4:7+2 /"},
      {"a later one is cut behind a new one", {{5, 4}, {3, 4}}, "4:3+4 4:7+2 /"},
      {"a new one covers several", {{4, 1}, {6, 1}, {3, 5}}, "4:3+5 /"},
      {"same start, longer", {{3, 2}, {3, 4}}, "4:3+2 4:5+2 /"},
  };
  for (const auto& c : cases) {
    PendingStore p;
    for (auto [clock, length] : c.parks) p.park(gc_ref(4, clock, length));
    EXPECT_EQ(parked(p), c.expected) << c.what;
    // No deletions are parked here, so size() must equal the number of structs after cutting and
    // covering, not the number of park calls.
    uint64_t count = 0;
    for (const auto& [client, run] : p.structs()) count += run.size();
    EXPECT_EQ(p.size(), count) << c.what;
  }
}

TEST(PendingStore, DeletionsJoinAndAreTakenUpToTheState) {
  PendingStore p;
  p.park_deletion(2, 10, 5);
  p.park_deletion(2, 20, 5);
  p.park_deletion(2, 15, 2);  // touches 10..15
  p.park_deletion(7, 1, 1);
  EXPECT_EQ(parked(p), "/ 2:10-17 2:20-25 7:1-2");
  // Counts ranges, not calls or clocks: four calls left three ranges, because 15-17 joined 10-15.
  EXPECT_EQ(p.size(), 3u);
  std::vector<DeleteRange> taken;
  // The state 22 is exclusive and falls inside 20-25, so that range is split: clocks 20 and 21 are
  // taken as {20, 2} and 22-25 stays parked. Client 7 is not asked for and keeps its range.
  p.take_deletions(2, 22, taken);
  EXPECT_EQ(taken, (std::vector<DeleteRange>{{10, 7}, {20, 2}}));
  EXPECT_EQ(parked(p), "/ 2:22-25 7:1-2");
  EXPECT_EQ(p.check_invariants(), "");
}

TEST(PendingStore, WakingNamesExactlyTheClientsWhoseWaitIsOver) {
  PendingStore p;
  for (uint64_t c : {1, 2, 3}) p.park(gc_ref(c, 5, 1));
  p.wait(1, Id{9, 0});
  p.wait(2, Id{9, 4});
  p.wait(3, Id{8, 0});
  EXPECT_EQ(p.check_invariants(), "");
  std::vector<uint64_t> woken;
  // Client 2 needs clock 4 itself, which a state of 4 does not include; a state of 5 does.
  p.wake(9, 4, woken);  // client 9 now holds clocks 0..3
  EXPECT_EQ(woken, (std::vector<uint64_t>{1}));
  EXPECT_FALSE(p.waiting(1));
  EXPECT_TRUE(p.waiting(2));
  // wake appends to the vector, so client 1 from the call before is still in it.
  p.wake(9, 5, woken);
  EXPECT_EQ(woken, (std::vector<uint64_t>{1, 2}));
  EXPECT_TRUE(p.waiting(3));
}

TEST(PendingStore, RollBackUndoesEveryChangeSinceBegin) {
  PendingStore p;
  p.park(gc_ref(4, 3, 4));
  p.park(gc_ref(5, 1, 1));
  p.wait(4, Id{4, 2});
  p.wait(5, Id{5, 0});
  p.park_deletion(6, 0, 3);
  std::string before = parked(p);
  // From here each kind of change is made at least once, on entries from before begin() and on new
  // ones, so that the undo has to restore cut, covered and removed entries as well as drop added
  // ones.
  p.begin();
  p.park(gc_ref(4, 5, 4));  // cut behind 3..6
  p.park(gc_ref(4, 1, 9));  // covers both
  p.park(gc_ref(8, 2, 1));
  p.wait(8, Id{8, 1});
  (void)p.take_first(5);
  // Joins 0-3 into 0-5, from which the take below removes clock 0; rolling back has to bring back
  // 0-3.
  p.park_deletion(6, 3, 2);
  std::vector<DeleteRange> taken;
  p.take_deletions(6, 1, taken);
  std::vector<uint64_t> woken;
  p.wake(4, 10, woken);
  p.roll_back();
  EXPECT_EQ(parked(p), before);
  // Two structs and one deletion range.
  EXPECT_EQ(p.size(), 3u);
  EXPECT_TRUE(p.waiting(4));
  EXPECT_TRUE(p.waiting(5));
  EXPECT_FALSE(p.waiting(8));
  EXPECT_EQ(p.check_invariants(), "");
}

// A string item of client `client` at `clock` inserted at the start of root text "t", with an
// origin (another client's unit) when given.
std::string text_item(uint64_t client, uint64_t clock, std::optional<Id> origin) {
  // Layout: one client section with one struct, then client, clock, info byte, origin or parent,
  // content, and a final 0 for no deletions. With an origin the high bit of the info byte is set
  // and no parent name is written, so the item's place in "t" has to come from the origin.
  Lib0Encoder e;
  e.write_var_uint(1);
  e.write_var_uint(1);
  e.write_var_uint(client);
  e.write_var_uint(clock);
  if (origin) {
    e.write_u8(0x80 | 4);
    e.write_var_uint(origin->client);
    e.write_var_uint(origin->clock);
  } else {
    e.write_u8(4);
    e.write_var_uint(1);
    e.write_string("t");
  }
  e.write_string("x");
  e.write_var_uint(0);
  return e.take();
}

TEST(ApplyUpdate, ParkedStructsIntegrateInAChainWhenTheirDependencyArrives) {
  // 30 waits for 20, 20 for 10, 10's own clock 1 waits for its clock 0: the arrival of 10:0
  // integrates the whole chain, in any order of arrival before it.
  std::vector<std::string> parts = {text_item(30, 0, Id{20, 0}), text_item(20, 0, Id{10, 1}), text_item(10, 1, Id{10, 0})};
  std::string last = text_item(10, 0, std::nullopt);
  auto reference = new_doc(1);
  // Dependencies first, so nothing ever waits: this gives the state that the delayed arrivals must
  // match byte for byte.
  for (const auto& u : {last, parts[2], parts[1], parts[0]}) EXPECT_EQ(apply_bytes(*reference, u), ApplyOutcome::Applied);
  // Must start sorted, since next_permutation stops after the last ordering; this way all six are
  // tried.
  std::vector<size_t> order = {0, 1, 2};
  do {
    auto doc = new_doc(1);
    for (size_t i : order) EXPECT_EQ(apply_bytes(*doc, parts[i]), ApplyOutcome::Pending);
    EXPECT_EQ(doc->store().pending.size(), 3u);
    EXPECT_EQ(apply_bytes(*doc, last), ApplyOutcome::Applied);
    EXPECT_EQ(test::hex(encode_state_as_update(*doc)), test::hex(encode_state_as_update(*reference)));
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(ApplyUpdate, ParkedDeletionsApplyWhenTheirClocksArrive) {
  auto doc = new_doc(1);
  Lib0Encoder e;
  // No structs, then one client (10) with one deleted range: clock 0, length 1.
  e.write_var_uint(0);
  e.write_var_uint(1);
  e.write_var_uint(10);
  e.write_var_uint(1);
  e.write_var_uint(0);
  e.write_var_uint(1);
  EXPECT_EQ(apply_bytes(*doc, e.take()), ApplyOutcome::Pending);
  EXPECT_EQ(doc->store().pending.size(), 1u);
  EXPECT_EQ(apply_bytes(*doc, text_item(10, 0, std::nullopt)), ApplyOutcome::Applied);
  EXPECT_EQ(text_length(doc->find_root("t")), 0u);
  EXPECT_FALSE(has_pending(*doc));
}

// Returns the refusal itself so that callers can inspect its status and message. The decode result
// is dereferenced unchecked, so the bytes must be known to decode.
Result<ApplyOutcome, DocError> apply_raw(Doc& doc, const std::string& bytes) {
  auto txn = doc.transact("remote");
  return apply_update(*txn, *decode_update(bytes));
}

TEST(ApplyUpdate, WhatWaitsIsBoundedAndARefusalChangesNothing) {
  auto doc = new_doc(1);
  doc->set_max_pending_structs(100);
  EXPECT_EQ(apply_bytes(*doc, gc_per_client(1000, 60)), ApplyOutcome::Pending);
  std::string before = describe_doc(*doc);
  // 60 already wait, and 41 more would make 101, one past the limit.
  auto r = apply_raw(*doc, gc_per_client(2000, 41));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "update leaves too much waiting for missing updates: 101 structs and deletions would wait, the limit is 100");
  EXPECT_EQ(describe_doc(*doc), before);
  // At the cap it is accepted; an update that unblocks some is accepted while above it.
  EXPECT_EQ(apply_bytes(*doc, gc_per_client(2000, 40)), ApplyOutcome::Pending);
  EXPECT_EQ(doc->store().pending.size(), 100u);
  // Lowering the limit drops nothing that already waits. The next update frees five, leaving 95,
  // which is still above 10 but accepted; one more blocked struct would make 96 and is refused.
  doc->set_max_pending_structs(10);
  EXPECT_EQ(apply_bytes(*doc, gc_per_client(1000, 5, 0)), ApplyOutcome::Pending);
  EXPECT_EQ(doc->store().pending.size(), 95u);
  EXPECT_FALSE(apply_raw(*doc, gc_per_client(3000, 1)).ok());
}

// Updates a peer could send to poison every replica: each is refused at decoding or at
// application, or accepted in a form every peer can still read back (its state vector and
// whole state decode, and a diff against its state vector is an update).
TEST(ApplyUpdate, PoisonousUpdatesAreRefusedOrHarmless) {
  using Outcome = std::variant<DecodeStatus, DocStatus, ApplyOutcome>;
  // Takes the client as raw varint bytes, so a row can spell out its exact encoding. Each byte
  // carries seven bits: seven 0xFF and 0x0F give 49 + 4 = 53 bits, or 2^53-1, while nine 0xFF and
  // 0x01 give 63 + 1 = 64 bits.
  auto gc_from = [](std::initializer_list<int> client, uint64_t length) {
    Lib0Encoder e;
    e.write_var_uint(1);
    e.write_var_uint(1);
    std::string head = e.take();
    head += test::bytes(client);
    Lib0Encoder rest;
    rest.write_var_uint(0);
    rest.write_u8(0);
    rest.write_var_uint(length);
    rest.write_var_uint(0);
    return head + rest.take();
  };
  struct Row {
    const char* what;
    std::string update;
    uint64_t limit;
    // The alternative held tells where the update must end: a DecodeStatus at decoding, a
    // DocStatus at application, an ApplyOutcome when it is accepted.
    Outcome outcome;
  };
  const Row rows[] = {
      {"client 2^64-1", gc_from({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 1), kDefaultMaxPendingStructs,
       DecodeStatus::ClientOverflow},
      {"client 2^53-1", gc_from({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 1), kDefaultMaxPendingStructs,
       ApplyOutcome::Applied},
      {"length 2^40", gc_from({7}, uint64_t{1} << 40), kDefaultMaxPendingStructs, ApplyOutcome::Applied},
      {"length 2^53", gc_from({7}, uint64_t{1} << 53), kDefaultMaxPendingStructs, DecodeStatus::ClockOverflow},
      {"100,000 clients that cannot integrate", gc_per_client(1, 100000), kDefaultMaxPendingStructs, DocStatus::PendingLimit},
      {"as many as a lower limit allows", gc_per_client(1, 1000), 1000, ApplyOutcome::Pending},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto doc = new_doc(1);
    doc->set_max_pending_structs(row.limit);
    auto decoded = decode_update(row.update);
    if (auto* status = std::get_if<DecodeStatus>(&row.outcome)) {
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(decoded.error().status, *status) << decoded.error().message();
      continue;
    }
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    std::string before = describe_doc(*doc);
    Result<ApplyOutcome, DocError> applied = apply_raw(*doc, row.update);
    if (auto* status = std::get_if<DocStatus>(&row.outcome)) {
      ASSERT_FALSE(applied.ok());
      EXPECT_EQ(applied.error().status, *status);
      EXPECT_EQ(describe_doc(*doc), before);
      continue;
    }
    ASSERT_TRUE(applied.ok()) << applied.error().message();
    EXPECT_EQ(*applied, std::get<ApplyOutcome>(row.outcome));
    EXPECT_EQ(store_check_invariants(doc->store()), "");
    auto sv = decode_state_vector(encode_state_vector(*doc));
    ASSERT_TRUE(sv.ok()) << sv.error().message();
    EXPECT_TRUE(decode_update(encode_state_as_update(*doc)).ok());
    // The peer is empty, so it has nothing to offer against this state vector, yet its diff must
    // still decode as an update.
    auto peer = new_doc(2);
    EXPECT_TRUE(decode_update(encode_state_as_update(*peer, *sv)).ok());
  }
}

}  // namespace
}  // namespace qp::crdt
