#include "crdt/redo.h"

#include "crdt/branch.h"
#include "crdt/doc.h"
#include "crdt/integrate.h"
#include "crdt/item.h"
#include "crdt/limits.h"
#include "crdt/struct_store.h"
#include "crdt/transaction.h"

namespace qp::crdt {
namespace {

StructList* client_structs(Transaction& txn, uint64_t client) {
  auto* structs = txn.doc().store().clients.find(client);
  return structs && !structs->empty() ? structs : nullptr;
}

// The item for `id`, split so that it starts there.
Item* clean_start(Transaction& txn, Id id) { return store_get_clean_start(txn, id); }

const Item* parent_item_of(const Item* item) { return item->parent ? item->parent->item : nullptr; }

// Follows `redone` links from `from` until an item under the parent `parent_item` is found.
Item* trace_to_parent(Transaction& txn, Item* from, const Item* parent_item) {
  Item* trace = from;
  while (trace && (!trace->parent || trace->parent->item != parent_item)) {
    trace = trace->redone ? clean_start(txn, txn.doc().redone_id(trace)) : nullptr;
  }
  return trace;
}

Item* redo_at_depth(Transaction& txn, Item* item, const std::unordered_set<const Item*>& redo_items,
                    const DeleteSet& insertions, int depth, std::vector<Item*>* kept) {
  if (item->redone) return clean_start(txn, txn.doc().redone_id(item));
  if (!item->parent) return nullptr;
  Item* parent_item = item->parent->item;
  if (parent_item && parent_item->is_deleted()) {
    // The enclosing type must come back first, if it is coming back at all.
    if (!parent_item->redone &&
        (!redo_items.count(parent_item) || depth >= kMaxRedoDepth ||
         !redo_at_depth(txn, parent_item, redo_items, insertions, depth + 1, kept))) {
      return nullptr;
    }
    while (parent_item->redone) parent_item = clean_start(txn, txn.doc().redone_id(parent_item));
  }
  Branch* parent_type = item->parent;
  if (parent_item) {
    const auto* t = std::get_if<ContentType>(&parent_item->content);
    if (!t) return nullptr;
    parent_type = t->type;
  }
  Item* left = nullptr;
  Item* right = nullptr;
  if (!item->parent_sub) {
    // A list element: between the nearest neighbours that live (or were re-created) in the
    // same parent.
    left = item->left;
    right = item;
    while (left) {
      Item* trace = trace_to_parent(txn, left, parent_item);
      if (trace) {
        left = trace;
        break;
      }
      left = left->left;
    }
    while (right) {
      Item* trace = trace_to_parent(txn, right, parent_item);
      if (trace) {
        right = trace;
        break;
      }
      right = right->right;
    }
  } else if (item->right && item->parent == parent_type) {
    // A map entry that was overwritten: it comes back only when what overwrote it is being
    // removed by the same step.
    left = item;
    while (left && left->right && delete_set_contains(insertions, left->right->id)) left = left->right;
    while (left && left->redone) left = clean_start(txn, txn.doc().redone_id(left));
    if (left && left->right) return nullptr;
  } else {
    // A new entry of the key, or one brought back into a map that was made again: it follows
    // the key's current value there. (Following the chain it was overwritten in would link it
    // after members of the deleted map, where a peer reading the update would put it.)
    left = parent_type->map.find(item->parent_sub);
  }
  Doc& doc = txn.doc();
  Id next{doc.client_id(), store_state(doc.store(), doc.client_id())};
  Item* copy = doc.alloc_item();
  copy->id = next;
  copy->left = left;
  copy->right = right;
  doc.store().origins.set(*copy, left ? OptionalId(left->last_id()) : OptionalId(),
                          right ? OptionalId(right->id) : OptionalId());
  copy->parent = parent_type;
  copy->parent_sub = item->parent_sub;
  copy->content = content_copy(doc, item->content);
  copy->length = content_length(copy->content);
  copy->countable = content_countable(copy->content);
  doc.set_redone(item, next);
  keep_item(copy, true, kept);
  integrate_item(txn, copy, 0);
  return copy;
}

}  // namespace

void iterate_structs(Transaction& txn, uint64_t client, uint64_t clock, uint64_t length,
                     const std::function<void(Item*)>& f) {
  if (length == 0) return;
  auto* structs = client_structs(txn, client);
  if (!structs || clock >= store_state(txn.doc().store(), client)) return;
  uint64_t end = clock + length;
  Item* s = *store_find_clean_start(txn, *structs, clock);
  while (true) {
    if (end < s->id.clock + s->length) store_find_clean_start(txn, *structs, end);
    f(s);
    // `f` may have added or split structs: the next one is looked up by its clock, which
    // follows the struct's end as it now stands.
    uint64_t next = s->id.clock + s->length;
    structs = client_structs(txn, client);
    if (next >= end || next >= structs->end_clock()) break;
    s = *structs->find(next);
  }
}

void iterate_deleted_structs(Transaction& txn, const DeleteSet& ds, const std::function<void(Item*)>& f) {
  for (const auto& [client, dels] : ds.clients)
    for (const DeleteRange& d : dels) iterate_structs(txn, client, d.clock, d.length, f);
}

void keep_item(Item* item, bool keep, std::vector<Item*>* changed) {
  while (item && item->keep != keep) {
    item->keep = keep;
    if (changed) changed->push_back(item);
    item = item->parent ? item->parent->item : nullptr;
  }
}

bool is_parent_of(const Branch* type, const Item* item) {
  while (item) {
    if (item->parent == type) return true;
    item = parent_item_of(item);
  }
  return false;
}

Redone follow_redone(Transaction& txn, Id id) {
  Redone r;
  std::optional<Id> next = id;
  uint64_t diff = 0;
  do {
    if (diff > 0) next = Id{next->client, next->clock + diff};
    r.item = store_find(txn.doc().store(), *next);
    if (!r.item) return Redone{};
    diff = next->clock - r.item->id.clock;
    r.diff = diff;
    next = txn.doc().redone_of(r.item);
  } while (next && !r.item->gc);
  return r;
}

Item* redo_item(Transaction& txn, Item* item, const std::unordered_set<const Item*>& redo_items,
                const DeleteSet& insertions, std::vector<Item*>* kept) {
  return redo_at_depth(txn, item, redo_items, insertions, 0, kept);
}

}  // namespace qp::crdt
