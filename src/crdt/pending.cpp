/*
 * Keeps parked structs and deleted ranges in per-client ordered maps and changes them only through
 * six small add and remove helpers. Each helper updates its map and the matching count or reverse
 * index, then records the step while journaling is on. The parking, waking and taking methods are
 * built from those helpers, which lets `roll_back` undo them by running the opposite helper for
 * each entry in reverse order. Parking a struct registers no wait, so the caller follows `park`
 * with `wait` to satisfy `check_invariants`.
 */
#include "crdt/pending.h"

#include <algorithm>

namespace qp::crdt {

DeleteSet PendingStore::deletion_set() const {
  DeleteSet ds;
  for (const auto& [client, ranges] : deletions_) {
    auto& out = ds.clients.get_or_create(client);
    out.reserve(ranges.size());
    // Parked ranges are stored as start and exclusive end, so [3, 8) becomes clock 3 with length
    // 5.
    for (const auto& [start, end] : ranges) out.push_back(DeleteRange{start, end - start});
  }
  return ds;
}

void PendingStore::add_struct(uint64_t client, BlockRef ref) {
  uint64_t clock = ref.id.clock;
  // `emplace` leaves an existing entry alone while the count still rises, so the clock must be
  // free; `park` clears any overlap first.
  structs_[client].emplace(clock, std::move(ref));
  ++struct_count_;
  record({Change::AddedStruct, client, clock, 0, 0});
}

BlockRef PendingStore::remove_struct(uint64_t client, uint64_t clock) {
  auto run = structs_.find(client);
  auto it = run->second.find(clock);
  BlockRef ref = std::move(it->second);
  run->second.erase(it);
  // An emptied run is dropped at once, because `first` and `take_first` read the run's first entry
  // without checking for one.
  if (run->second.empty()) structs_.erase(run);
  --struct_count_;
  if (journaling_) {
    // The index is taken before the push, so it names the slot the struct is about to fill.
    record({Change::RemovedStruct, client, clock, 0, removed_.size()});
    removed_.push_back(ref);
  }
  return ref;
}

void PendingStore::add_wait(uint64_t client, Id needs) {
  waits_for_.emplace(client, needs);
  waiters_.emplace(needs.client, needs.clock, client);
  record({Change::AddedWait, client, needs.client, needs.clock, 0});
}

void PendingStore::remove_wait(uint64_t client) {
  auto it = waits_for_.find(client);
  if (it == waits_for_.end()) return;
  // Copied before the erase, since both the reverse index key and the journal entry need it.
  Id needs = it->second;
  waiters_.erase({needs.client, needs.clock, client});
  waits_for_.erase(it);
  record({Change::RemovedWait, client, needs.client, needs.clock, 0});
}

void PendingStore::add_range(uint64_t client, uint64_t start, uint64_t end) {
  deletions_[client].emplace(start, end);
  ++range_count_;
  record({Change::AddedRange, client, start, end, 0});
}

void PendingStore::remove_range(uint64_t client, uint64_t start) {
  auto ranges = deletions_.find(client);
  auto it = ranges->second.find(start);
  uint64_t end = it->second;
  ranges->second.erase(it);
  if (ranges->second.empty()) deletions_.erase(ranges);
  --range_count_;
  record({Change::RemovedRange, client, start, end, 0});
}

void PendingStore::park(BlockRef ref) {
  if (ref.kind == BlockRef::Kind::Skip) return;
  uint64_t client = ref.id.client;
  uint64_t start = ref.id.clock;
  uint64_t end = start + ref.length;
  auto run = structs_.find(client);
  if (run != structs_.end()) {
    // The entry before `next` is the last one starting at or before `start`, the only earlier
    // struct that can reach into the new one. With [0, 5) and [8, 12) parked, a new [3, 10) is
    // first trimmed to [5, 10); the loop then cuts [8, 12) to [10, 12).
    auto next = run->second.upper_bound(start);
    if (next != run->second.begin()) {
      const BlockRef& before = std::prev(next)->second;
      uint64_t before_end = before.id.clock + before.length;
      if (before_end >= end) return;  // already parked
      if (before_end > start) {
        block_ref_drop_prefix(ref, before_end - start);
        start = before_end;
      }
    }
    // Parked structs that start inside the new one: those it covers go, and one that reaches
    // past it keeps only its clocks beyond.
    while (true) {
      // Looked up again each round, because removing the last struct of a run erases the run
      // itself.
      run = structs_.find(client);
      if (run == structs_.end()) break;
      next = run->second.lower_bound(start);
      if (next == run->second.end() || next->first >= end) break;
      uint64_t next_end = next->first + next->second.length;
      BlockRef cut = remove_struct(client, next->first);
      if (next_end > end) {
        block_ref_drop_prefix(cut, end - cut.id.clock);
        add_struct(client, std::move(cut));
        break;
      }
    }
  }
  add_struct(client, std::move(ref));
}

const BlockRef* PendingStore::first(uint64_t client) const {
  auto run = structs_.find(client);
  return run == structs_.end() ? nullptr : &run->second.begin()->second;
}

BlockRef PendingStore::take_first(uint64_t client) {
  remove_wait(client);
  return remove_struct(client, structs_.find(client)->second.begin()->first);
}

void PendingStore::wait(uint64_t client, Id needs) {
  auto it = waits_for_.find(client);
  if (it != waits_for_.end() && it->second == needs) return;  // parked again as it was
  remove_wait(client);
  add_wait(client, needs);
}

void PendingStore::wake(uint64_t client, uint64_t state, std::vector<uint64_t>& out) {
  auto it = waiters_.lower_bound({client, 0, 0});
  // A wait for clock 5 ends at state 6, not 5, since a state of 5 covers only clocks 0 to 4.
  while (it != waiters_.end() && std::get<0>(*it) == client && std::get<1>(*it) < state) {
    uint64_t waiting_client = std::get<2>(*it);
    // Advances first, because `remove_wait` erases the entry the iterator stood on.
    ++it;
    remove_wait(waiting_client);
    out.push_back(waiting_client);
  }
}

void PendingStore::park_deletion(uint64_t client, uint64_t clock, uint64_t length) {
  if (length == 0) return;
  uint64_t start = clock;
  uint64_t end = clock + length;
  // Joins the ranges it overlaps or touches.
  while (true) {
    auto ranges = deletions_.find(client);
    if (ranges == deletions_.end()) break;
    // Searching from `end` also finds a range starting exactly there. With [2, 5) and [7, 9)
    // parked, adding [5, 7) absorbs [7, 9), then [2, 5), and leaves [2, 9).
    auto next = ranges->second.upper_bound(end);
    if (next == ranges->second.begin()) break;
    auto before = std::prev(next);
    if (before->second < start) break;
    start = std::min(start, before->first);
    end = std::max(end, before->second);
    remove_range(client, before->first);
  }
  add_range(client, start, end);
}

void PendingStore::take_deletions(uint64_t client, uint64_t state, std::vector<DeleteRange>& out) {
  while (true) {
    auto ranges = deletions_.find(client);
    if (ranges == deletions_.end()) return;
    auto [start, end] = *ranges->second.begin();
    if (start >= state) return;
    remove_range(client, start);
    // For [2, 9) and state 6 this hands out clock 2 with length 4, and [6, 9) is parked again.
    out.push_back(DeleteRange{start, std::min(end, state) - start});
    if (end > state) {
      add_range(client, state, end);
      return;
    }
  }
}

void PendingStore::begin() {
  journal_.clear();
  removed_.clear();
  journaling_ = true;
}

void PendingStore::commit() {
  journaling_ = false;
  journal_.clear();
  removed_.clear();
}

void PendingStore::roll_back() {
  // Switched off first, so the undoing helpers don't append to the journal being walked.
  journaling_ = false;
  // Newest first: a replaced wait is journaled as a removal and then an addition, so the new
  // registration must go before the old one can return.
  for (auto it = journal_.rbegin(); it != journal_.rend(); ++it) {
    const Entry& e = *it;
    switch (e.change) {
      case Change::AddedStruct: remove_struct(e.client, e.a); break;
      case Change::RemovedStruct: add_struct(e.client, std::move(removed_[e.ref])); break;
      case Change::AddedWait: remove_wait(e.client); break;
      case Change::RemovedWait: add_wait(e.client, Id{e.a, e.b}); break;
      case Change::AddedRange: remove_range(e.client, e.a); break;
      case Change::RemovedRange: add_range(e.client, e.a, e.b); break;
    }
  }
  journal_.clear();
  removed_.clear();
}

std::string PendingStore::check_invariants() const {
  uint64_t structs = 0;
  for (const auto& [client, run] : structs_) {
    if (run.empty()) return "client " + std::to_string(client) + " has an empty run";
    uint64_t covered = 0;
    for (const auto& [clock, ref] : run) {
      if (ref.id.client != client || ref.id.clock != clock || ref.length == 0 || ref.kind == BlockRef::Kind::Skip)
        return "struct " + std::to_string(client) + ":" + std::to_string(clock) + " is filed wrongly";
      if (clock < covered) return "structs of client " + std::to_string(client) + " overlap";
      covered = clock + ref.length;
      ++structs;
    }
    if (!waits_for_.count(client)) return "client " + std::to_string(client) + " waits for nothing";
  }
  if (structs != struct_count_) return "struct count is off";
  // Equal sizes plus the lookup of each wait below prove that the two indexes match one to one.
  if (waits_for_.size() != waiters_.size()) return "registrations disagree";
  for (const auto& [client, needs] : waits_for_) {
    if (!structs_.count(client)) return "client " + std::to_string(client) + " waits without structs";
    if (!waiters_.count({needs.client, needs.clock, client})) return "registrations disagree";
  }
  uint64_t ranges = 0;
  for (const auto& [client, list] : deletions_) {
    if (list.empty()) return "client " + std::to_string(client) + " has no deletions";
    uint64_t covered = 0;
    bool first = true;
    for (const auto& [start, end] : list) {
      // Touching ranges fail too, as `park_deletion` would have joined them. The `first` flag lets
      // a range start at clock 0, which would otherwise equal the initial `covered`.
      if (end <= start || (!first && start <= covered)) return "deletions of client " + std::to_string(client) + " overlap";
      covered = end;
      first = false;
      ++ranges;
    }
  }
  if (ranges != range_count_) return "deletion count is off";
  return {};
}

}  // namespace qp::crdt
