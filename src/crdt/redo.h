// Re-creating deleted items, as undo and redo do it (Yjs's redoItem): a deleted item comes back
// as a copy under a new id of this document's client, placed where the original stood, and the
// original records the copy's id in `redone`. Also the helpers undo needs around it.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "crdt/delete_set.h"
#include "crdt/id.h"

namespace qp::crdt {

struct Branch;
struct Item;
class Transaction;

// Calls `f` for every struct in the clock range of one client, splitting items at both ends
// first (Yjs's iterateStructs). Clocks beyond the client's structs are ignored.
void iterate_structs(Transaction& txn, uint64_t client, uint64_t clock, uint64_t length,
                     const std::function<void(Item*)>& f);
// `iterate_structs` over every range of the set (Yjs's iterateDeletedStructs).
void iterate_deleted_structs(Transaction& txn, const DeleteSet& ds, const std::function<void(Item*)>& f);
// Sets or clears `keep` on the item and on the items of its enclosing types, stopping at the
// first that already has the value; each item it changes is appended to `changed` when given.
void keep_item(Item* item, bool keep, std::vector<Item*>* changed = nullptr);
// Whether the item lies inside `type`, directly or nested.
bool is_parent_of(const Branch* type, const Item* item);
// The item that now stands for the unit `id` (following `redone` links), and the offset of the
// unit inside it.
struct Redone {
  Item* item = nullptr;
  uint64_t diff = 0;
};
Redone follow_redone(Transaction& txn, Id id);

// Re-creates the deleted item; returns the copy, or null when it cannot come back (its parent
// stays deleted, or a concurrent change took its map key). Deleted enclosing types in
// `redo_items` are re-created first. `insertions` holds the items of the same undo step that
// are being removed. The items whose `keep` it sets are appended to `kept` when given.
Item* redo_item(Transaction& txn, Item* item, const std::unordered_set<const Item*>& redo_items,
                const DeleteSet& insertions, std::vector<Item*>* kept = nullptr);

}  // namespace qp::crdt
