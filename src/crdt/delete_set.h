// DeleteSet: ranges of deleted clocks, per client. Transactions collect them, updates carry
// them, and the struct store can produce the full set.
#pragma once

#include <cstdint>
#include <vector>

#include "crdt/client_map.h"
#include "crdt/id.h"

namespace qp::crdt {

struct DeleteRange {
  uint64_t clock = 0;
  uint64_t length = 0;
  bool operator==(const DeleteRange&) const = default;
};

struct DeleteSet {
  ClientMap<std::vector<DeleteRange>> clients;
};

class Lib0Encoder;
class Lib0Decoder;
struct StructStore;

void delete_set_add(DeleteSet& ds, uint64_t client, uint64_t clock, uint64_t length);
// Sorts each client's ranges and joins those that touch or overlap.
void delete_set_sort_and_merge(DeleteSet& ds);
// Union of two sets, sorted and merged; clients in order of first appearance.
DeleteSet delete_set_merge(const DeleteSet& a, const DeleteSet& b);
// The same union made in `into` (sorted and merged already, as a merge leaves it): only the
// clients `from` names are sorted and merged again.
void delete_set_merge_into(DeleteSet& into, const DeleteSet& from);
// The same for a set of the one range (`length` > 0), without making that set.
void delete_set_merge_range_into(DeleteSet& into, uint64_t client, uint64_t clock, uint64_t length);
// Whether the id lies in a range (the set must be sorted and merged).
bool delete_set_contains(const DeleteSet& ds, Id id);
bool delete_set_empty(const DeleteSet& ds);
// The deletions the store knows of: every run of deleted structs.
DeleteSet delete_set_from_store(const StructStore& store);
void delete_set_write(const DeleteSet& ds, Lib0Encoder& enc);
// Strict read: clients listed once, clock ranges within the exchangeable clock range.
bool delete_set_read(Lib0Decoder& dec, DeleteSet& out);

}  // namespace qp::crdt
