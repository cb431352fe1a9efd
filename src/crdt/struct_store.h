// StructStore: every struct of a document, per client, in clock order with no gaps; plus the
// structs and deletions of updates whose dependencies have not arrived yet.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crdt/client_map.h"
#include "crdt/delete_set.h"
#include "crdt/id.h"
#include "crdt/item_origins.h"
#include "crdt/pending.h"
#include "crdt/state_vector.h"
#include "crdt/struct_list.h"

namespace qp::crdt {

class Doc;
class Transaction;


// Deleted clocks of one client: disjoint ranges that do not touch, as start -> end (exclusive).
using DeletedRanges = std::map<uint64_t, uint64_t>;

struct StructStore {
  ClientMap<StructList> clients;
  // The origins of the structs' items.
  OriginTable origins;
  // Every deleted or collected clock, kept up to date as structs are deleted or arrive already
  // collected, so that writing the document's delete set does not visit every struct.
  ClientMap<DeletedRanges> deleted;
  // Structs and deletions waiting for updates that have not arrived.
  PendingStore pending;
  // What the contents, map keys and root names of every struct ever added take at most when
  // encoded. It only grows: deleting, collecting and merging structs make their encoding
  // smaller, and a split piece's extra bytes are counted per struct by `state_update_size_bound`.
  uint64_t encoded_content_bound = 0;
  // The sum of every client's end clock, kept as structs are added and taken back, so that how
  // far the document has got is read without visiting its clients.
  uint64_t clock_total = 0;
};

// The next clock expected from the client (0 when unknown). Inline: every item the document
// writes asks it.
inline uint64_t store_state(const StructStore& store, uint64_t client) {
  const auto* structs = store.clients.find(client);
  return structs ? structs->end_clock() : 0;
}
StateVector store_state_vector(const StructStore& store);
// Whether the store's state vector is `state`, told without making it.
bool store_state_is(const StructStore& store, const StateVector& state);
// Appends a struct; its clock must continue the client's run. A collected struct counts as
// deleted at once.
void store_add(StructStore& store, Item* item);
// The same, with `structs` the item's client's list in the store (found by the caller).
void store_add_to(StructStore& store, StructList& structs, Item* item);
// An upper bound of the size of the whole state encoded as one update (the update that
// `encode_state_as_update` writes for an empty state vector), found without encoding it: none
// while structs or deletions wait for missing updates.
std::optional<uint64_t> state_update_size_bound(const StructStore& store);
// Records that the clocks [clock, clock + length) of the client are deleted.
void store_mark_deleted(StructStore& store, uint64_t client, uint64_t clock, uint64_t length);
// Forgets that the clocks [clock, clock + length) of the client are deleted.
void store_unmark_deleted(StructStore& store, uint64_t client, uint64_t clock, uint64_t length);
// The struct holding the id, or null when the store does not have it.
Item* store_find(const StructStore& store, Id id);
// The struct that starts at the id, splitting the one that holds it when needed.
Item* store_get_clean_start(Transaction& txn, Id id);
// The struct that ends at the id, splitting when needed (GC structs are never split).
Item* store_get_clean_end(Transaction& txn, Id id);
// The struct of the client's run that starts at `clock` (which the run must hold), splitting the
// one that holds it when needed (GC structs are never split).
StructList::iterator store_find_clean_start(Transaction& txn, StructList& structs, uint64_t clock);
// Tries to merge each struct of the client whose clock lies in [lo, hi) into its left neighbour
// (integrate.h's `try_merge_items`); returns how many were merged away.
size_t store_merge_left(Doc& doc, uint64_t client, uint64_t lo, uint64_t hi);
// The same for the structs of `structs` (a client's run) from `first` on, `first` being the first
// struct that starts at or after lo.
size_t store_merge_left_from(Doc& doc, StructList& structs, StructList::iterator first, uint64_t hi);
// Checks that every client's structs are contiguous and linked consistently, that the
// recorded deletions match the structs' flags and that the pending store is in order; returns a
// description of the first violation, or an empty string.
std::string store_check_invariants(const StructStore& store);

}  // namespace qp::crdt
