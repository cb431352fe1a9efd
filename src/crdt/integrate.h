// The YATA integration of items into their parent's list, with Yjs's exact conflict order;
// splitting, merging, deletion and garbage collection of structs. Nothing here reads bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crdt/content.h"
#include "crdt/key_map.h"

namespace qp::crdt {

struct Branch;
class Doc;
struct Item;
struct StructStore;
class Transaction;

// The neighbour whose parent (and map key) an item takes when its update names no parent: the
// left one unless it was collected, else the right one unless collected; null when neither is an
// item. Yjs links such an item after its left neighbour, where Yjs shows it and yrs files it,
// also when the right neighbour lies in another type.
const Item* placing_neighbour(const Item* left, const Item* right);

// Splits `left` after `diff` units; returns the new right part (not yet in the store's run).
Item* split_item(Transaction& txn, Item* left, uint64_t diff);
// Links a resolved item into its parent (left, right, origins and parent set; parent null makes
// it a GC struct) and adds it to the store. `offset` units at its start are already known.
void integrate_item(Transaction& txn, Item* item, uint64_t offset);

// Creates an item of this document's own client holding `content` between `left` and `right`
// in `parent` (under the map key `parent_sub`, interned in the document, for map entries, with
// `left` the key's current entry, or null when it has none) and integrates it.
Item* integrate_new_item(Transaction& txn, Branch* parent, Item* left, Item* right, Content content,
                         Key parent_sub = nullptr);
// The same for one plain value (not a byte buffer), held as the item's only value.
Item* integrate_new_value(Transaction& txn, Branch* parent, Item* left, Item* right, Any value,
                          Key parent_sub = nullptr);
// The same for a value that already shares the document's copy of its text (Doc::shared_string).
Item* integrate_new_shared_value(Transaction& txn, Branch* parent, Item* left, Item* right, Any value,
                                 Key parent_sub = nullptr);
// Sets `key` of `map` (a map, not a list) to a value that shares the document's copy of its
// text: `integrate_new_shared_value` with the key's current entry as the left neighbour, the
// key's entry looked for and, for a key without one, taken in one step.
Item* integrate_map_value(Transaction& txn, Branch* map, Key key, Any&& value);
// Marks the item deleted, and with a nested type every live item below it.
void delete_item(Transaction& txn, Item* item);
// Collects a deleted item's content: to deleted content, or to a GC struct when its parent was
// collected too; nested types are collected below it, and their branches retired.
void gc_item(StructStore& store, Item* item, bool parent_collected);
// Collects a deleted map entry into a GC struct, unlinked from its key's chain, with the
// deleted entries next to it in the chain, up to ones that are kept (or replaced by an undo
// copy), unless the entry before them is kept (undo may bring it back, and decides by what
// follows it). The entry set after them then names, as the entry it overwrote, the one before them;
// when none is after them, the one before becomes the key's entry, and the key leaves the map
// when none is left. Each struct made a GC struct is appended to `collected`, to be merged with
// its neighbours. Only for a document no peer reads: a peer's update could name a collected
// entry as its origin.
void collect_map_tombstone(StructStore& store, Item* tail, std::vector<Item*>& collected);
// Merges `right` into `left`, the struct before it in its client's run, when the two form one
// run; true when merged (the caller then takes `right` out of the run). A GC struct merged away
// is retired into `doc`.
bool try_merge_items(StructStore& store, Item* left, Item* right, Doc& doc);

}  // namespace qp::crdt
