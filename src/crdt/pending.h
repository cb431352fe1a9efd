// PendingStore: what a document holds back until the updates it depends on arrive: structs
// whose client's earlier clocks, origin, right origin or parent are missing, and deletions of
// clocks the document does not hold yet.
//
// Each client's parked structs are clock-ordered and do not overlap. Only the first of them can
// integrate next (the others follow it in clock order), and it is registered under the one
// (client, clock) it waits for; when the document's state for that client passes the clock,
// `wake` names it. So an update retries exactly the clients it may unblock, and its cost does
// not depend on how much else waits. Parked deletions of a client wait until the document holds
// their clocks.
//
// While `begin` is in effect every change is journaled, so that a refused update can be taken
// back (`roll_back`) without the document copying what was pending before it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "crdt/delete_set.h"
#include "crdt/id.h"
#include "crdt/update.h"

namespace qp::crdt {

class PendingStore {
 public:
  using Run = std::map<uint64_t, BlockRef>;       // a client's parked structs by clock
  using Ranges = std::map<uint64_t, uint64_t>;    // parked deleted clocks: start -> end

  // Parked structs plus parked deletion ranges: what the pending limit counts.
  uint64_t size() const { return struct_count_ + range_count_; }
  bool empty() const { return size() == 0; }
  const std::map<uint64_t, Run>& structs() const { return structs_; }
  const std::map<uint64_t, Ranges>& deletions() const { return deletions_; }
  // The parked deletions as a delete set, clients ascending.
  DeleteSet deletion_set() const;

  // Parks a struct. Where it overlaps a parked struct of its client, the one that starts first
  // keeps the shared clocks. Skips are dropped.
  void park(BlockRef ref);
  // The first parked struct of the client, or null.
  const BlockRef* first(uint64_t client) const;
  // Takes the first parked struct of the client (which must have one) out, with its
  // registration.
  BlockRef take_first(uint64_t client);
  // Registers that the first struct of `client` waits until the document holds `needs`
  // (replacing an earlier registration).
  void wait(uint64_t client, Id needs);
  // Whether the first struct of the client is registered as waiting.
  bool waiting(uint64_t client) const { return waits_for_.count(client) != 0; }
  // Appends the clients whose first struct waits for a clock of `client` below `state`, and
  // drops their registrations.
  void wake(uint64_t client, uint64_t state, std::vector<uint64_t>& out);

  // Parks the deleted clocks [clock, clock + length) of the client.
  void park_deletion(uint64_t client, uint64_t clock, uint64_t length);
  // Takes the parked deletions of the client below `state` out (a range reaching past it is
  // cut there) and appends them.
  void take_deletions(uint64_t client, uint64_t state, std::vector<DeleteRange>& out);

  // The journal: `begin` starts recording, `commit` keeps the changes, `roll_back` undoes every
  // change since `begin`.
  void begin();
  void commit();
  void roll_back();

  // Describes the first broken rule (runs ordered and disjoint, counts, one registration for
  // exactly each client with parked structs), or returns an empty string.
  std::string check_invariants() const;

 private:
  enum class Change : uint8_t { AddedStruct, RemovedStruct, AddedWait, RemovedWait, AddedRange, RemovedRange };
  struct Entry {
    Change change;
    uint64_t client;
    uint64_t a;  // struct clock, range start, or the awaited id's client
    uint64_t b;  // range end, or the awaited id's clock
    size_t ref;  // RemovedStruct: index into `removed_`
  };

  void add_struct(uint64_t client, BlockRef ref);
  BlockRef remove_struct(uint64_t client, uint64_t clock);
  void add_wait(uint64_t client, Id needs);
  void remove_wait(uint64_t client);
  void add_range(uint64_t client, uint64_t start, uint64_t end);
  void remove_range(uint64_t client, uint64_t start);
  void record(Entry entry) {
    if (journaling_) journal_.push_back(entry);
  }

  std::map<uint64_t, Run> structs_;
  std::map<uint64_t, Ranges> deletions_;
  std::map<uint64_t, Id> waits_for_;                          // client -> what its first struct needs
  std::set<std::tuple<uint64_t, uint64_t, uint64_t>> waiters_;  // (needed client, clock, client)
  uint64_t struct_count_ = 0;
  uint64_t range_count_ = 0;
  bool journaling_ = false;
  std::vector<Entry> journal_;
  std::vector<BlockRef> removed_;
};

}  // namespace qp::crdt
