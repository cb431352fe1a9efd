#include "crdt/integrate.h"

#include <unordered_set>

#include "crdt/branch.h"
#include "crdt/delete_set.h"
#include "crdt/doc.h"
#include "crdt/item.h"
#include "crdt/struct_store.h"
#include "crdt/transaction.h"

namespace qp::crdt {

const Item* placing_neighbour(const Item* left, const Item* right) {
  if (left && !left->gc) return left;
  if (right && !right->gc) return right;
  return nullptr;
}

Item* split_item(Transaction& txn, Item* left, uint64_t diff) {
  StructStore& store = txn.doc().store();
  Item* right = txn.doc().alloc_item();
  right->id = Id{left->id.client, left->id.clock + diff};
  right->length = left->length - diff;
  right->left = left;
  store.origins.set(*right, Id{left->id.client, left->id.clock + diff - 1}, store.origins.right_origin(*left));
  right->right = left->right;
  right->parent = left->parent;
  right->parent_sub = left->parent_sub;
  right->content = content_splice(left->content, diff);
  right->deleted = left->deleted;
  right->keep = left->keep;
  right->countable = left->countable;
  if (left->redone) {
    Id copy = txn.doc().redone_id(left);
    txn.doc().set_redone(right, Id{copy.client, copy.clock + diff});
  }
  // The left part keeps its right origin: changing it would break syncing.
  left->right = right;
  if (right->right) right->right->left = right;
  txn.merge_structs().push_back(right);
  if (right->parent_sub && !right->right) right->parent->map.set(right);
  left->length = diff;
  if (left->parent && !left->parent_sub) list_markers_split(left->parent, left, right->length);
  return right;
}

namespace {

// `integrate_item`; with `left_is_current`, the caller tells that the map entry's left neighbour
// is its key's current entry (or null when the key has none), which spares the lookup.
void integrate_linked(Transaction& txn, Item* self, uint64_t offset, bool left_is_current) {
  StructStore& store = txn.doc().store();
  if (offset > 0) {
    self->id.clock += offset;
    self->left = store_get_clean_end(txn, Id{self->id.client, self->id.clock - 1});
    store.origins.set_origin(*self, self->left->last_id());
    Content right = content_splice(self->content, offset);
    self->content = std::move(right);
    self->length -= offset;
  }
  if (!self->parent) {
    // No parent can be found (a neighbour or the parent was collected): keep only the clocks.
    self->gc = true;
    self->content = std::monostate{};
    self->left = self->right = nullptr;
    store.origins.release(*self);
    store_add(store, self);
    return;
  }
  Branch* parent = self->parent;
  // A map entry's key is looked up once: the key's current value (the rightmost item of its
  // chain), or null when the key is new.
  Item* current = !self->parent_sub ? nullptr : left_is_current ? self->left : parent->map.find(self->parent_sub);
  auto chain_start = [&]() {
    Item* o = current;
    while (o && o->left) o = o->left;
    return o;
  };
  if ((!self->left && (!self->right || self->right->left != nullptr)) || (self->left && self->left->right != self->right)) {
    Item* left = self->left;
    Item* o;
    if (left) {
      o = left->right;
    } else if (self->parent_sub) {
      o = chain_start();
    } else {
      o = parent->start;
    }
    // Items between origin and this item's right neighbour are ordered by the YATA rules:
    // same origin -> lower client first unless the right origins agree; an item whose origin
    // lies in the scanned range and is not a conflicting item moves `left` past it. Most
    // integrations (a new map key, an append) have nothing between the two.
    if (o && o != self->right) {
      std::unordered_set<const Item*> conflicting;
      std::unordered_set<const Item*> before_origin;
      const OptionalId origin = store.origins.origin(*self);
      while (o && o != self->right) {
        before_origin.insert(o);
        conflicting.insert(o);
        const OptionalId o_origin = store.origins.origin(*o);
        if (o_origin == origin) {
          if (o->id.client < self->id.client) {
            left = o;
            conflicting.clear();
          } else if (store.origins.right_origin(*self) == store.origins.right_origin(*o)) {
            break;
          }
        } else if (o_origin) {
          const Item* oo = store_find(store, *o_origin);
          if (oo && before_origin.count(oo)) {
            if (!conflicting.count(oo)) {
              left = o;
              conflicting.clear();
            }
          } else {
            break;
          }
        } else {
          break;
        }
        o = o->right;
      }
    }
    self->left = left;
  }
  if (self->left) {
    self->right = self->left->right;
    self->left->right = self;
  } else {
    Item* r;
    if (self->parent_sub) {
      r = chain_start();
    } else {
      r = parent->start;
      parent->start = self;
    }
    self->right = r;
  }
  if (self->right) {
    self->right->left = self;
  } else if (self->parent_sub) {
    // This is now the key's current value; the previous one is overwritten. A key that had no
    // value is added without looking for it again.
    if (current) parent->map.set(self);
    else parent->map.add(self);
    if (self->left) delete_item(txn, self->left);
  }
  if (!self->parent_sub && !self->deleted) {
    if (self->countable) {
      parent->length += self->length;
      list_markers_changed(parent, self, ListChange::Added);
    } else if (item_format(self)) {
      list_markers_changed(parent, self, ListChange::Mark);
    }
  }
  store_add(store, self);
  // Content integration.
  if (auto* t = std::get_if<ContentType>(&self->content)) {
    t->type->item = self;
    t->type->doc = &txn.doc();
  } else if (auto* d = std::get_if<ContentDeleted>(&self->content)) {
    delete_set_add(txn.delete_set(), self->id.client, self->id.clock, d->length);
    self->deleted = true;
    store_mark_deleted(store, self->id.client, self->id.clock, d->length);
  }
  txn.add_changed_type(parent);
  if ((parent->item && parent->item->deleted) || (self->parent_sub && self->right)) {
    // Inserted into a deleted type, or not the key's current value: deleted at once.
    delete_item(txn, self);
  }
}

}  // namespace

void integrate_item(Transaction& txn, Item* self, uint64_t offset) { integrate_linked(txn, self, offset, false); }

void delete_item(Transaction& txn, Item* root) {
  // Explicit stack: nested types may be arbitrarily deep. Items are deleted in Yjs's order (an
  // item, then its type's list children, then its entries), so the delete set lists clients in
  // the same order.
  struct Frame {
    Item* item;
    Branch* done_type;  // set on the marker frame that closes a type after its children
  };
  std::vector<Frame> stack{{root, nullptr}};
  std::vector<Item*> children;
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.done_type) {
      txn.remove_changed_type(f.done_type);
      continue;
    }
    Item* item = f.item;
    if (item->is_deleted()) continue;
    Branch* parent = item->parent;
    if (!item->parent_sub) {
      // The lists of a type being deleted are read no more: their markers go.
      if (parent->item && parent->item->deleted) list_markers_clear(parent);
      else if (item->countable) list_markers_changed(parent, item, ListChange::Removed);
      else if (item_format(item)) list_markers_changed(parent, item, ListChange::Unmark);
    }
    if (item->countable && !item->parent_sub) parent->length -= item->length;
    item->deleted = true;
    delete_set_add(txn.delete_set(), item->id.client, item->id.clock, item->length);
    store_mark_deleted(txn.doc().store(), item->id.client, item->id.clock, item->length);
    txn.add_changed_type(parent);
    if (auto* t = std::get_if<ContentType>(&item->content)) {
      Branch* b = t->type;
      children.clear();
      for (Item* n = b->start; n; n = n->right) {
        if (!n->deleted) children.push_back(n);
        else txn.merge_structs().push_back(n);
      }
      b->map.for_each([&](Item* n) {
        if (!n->deleted) children.push_back(n);
        else txn.merge_structs().push_back(n);
      });
      stack.push_back({nullptr, b});
      for (size_t i = children.size(); i-- > 0;) stack.push_back({children[i], nullptr});
    }
  }
}

void gc_item(StructStore& store, Item* root, bool parent_collected) {
  std::vector<std::pair<Item*, bool>> stack{{root, parent_collected}};
  while (!stack.empty()) {
    auto [item, collected] = stack.back();
    stack.pop_back();
    if (item->gc) continue;
    if (auto* t = std::get_if<ContentType>(&item->content)) {
      Branch* b = t->type;
      for (Item* n = b->start; n; n = n->right) stack.push_back({n, true});
      b->start = nullptr;
      list_markers_clear(b);
      b->map.for_each([&](Item* n) {
        for (Item* m = n; m; m = m->left) stack.push_back({m, true});
      });
      b->map.clear();
      b->length = 0;
      // Nothing reaches the type once its item holds no content.
      b->doc->retire_branch(b);
    }
    if (collected) {
      // Replaced by a GC struct: same clocks, no content, no links.
      item->gc = true;
      item->content = std::monostate{};
      item->parent = nullptr;
      item->parent_sub = nullptr;
      store.origins.release(*item);
    } else {
      item->content = ContentDeleted{item->length};
    }
  }
}

void collect_map_tombstone(StructStore& store, Item* entry, std::vector<Item*>& collected) {
  auto collectable = [](const Item* e) { return e->deleted && !e->gc && !e->keep && !e->redone; };
  Branch* parent = entry->parent;
  Key key = entry->parent_sub;
  if (!parent || !key || !collectable(entry)) return;
  // The run of collectable entries around this one in the key's chain, and what stays beside it.
  Item* first = entry;
  while (first->left && collectable(first->left)) first = first->left;
  Item* last = entry;
  while (last->right && collectable(last->right)) last = last->right;
  Item* before = first->left;
  Item* after = last->right;
  // Undo brings a kept entry back only when nothing but what the step wrote follows it in the
  // chain: a run after a kept entry stays, so that undo decides as a peer's replica does.
  if (before && before->keep) return;
  // The map finds entries by their key: it is updated while the run still holds it.
  if (!after) {
    if (before) parent->map.set(before);
    else parent->map.erase(key);
  }
  if (const OptionalId after_origin = after ? store.origins.origin(*after) : OptionalId(); after_origin) {
    // The entry set after the run names the entry it overwrote: from now on the one before the
    // run, where a document loading this one's state puts it.
    const Id o = *after_origin;
    for (const Item* e = first; e != after; e = e->right) {
      if (e->id.client == o.client && o.clock >= e->id.clock && o.clock < e->id.clock + e->length) {
        store.origins.set_origin(*after, before ? OptionalId(before->last_id()) : OptionalId());
        break;
      }
    }
  }
  if (before) before->right = after;
  if (after) after->left = before;
  for (Item* e = first; e != after;) {
    Item* next = e->right;
    e->left = e->right = nullptr;
    gc_item(store, e, true);
    collected.push_back(e);
    e = e == last ? after : next;
  }
}

bool try_merge_items(StructStore& store, Item* left, Item* right, Doc& doc) {
  if (left->is_deleted() != right->is_deleted() || left->gc != right->gc) return false;
  if (left->gc) {
    left->length += right->length;
    // A GC struct has no links: only the store listed it.
    doc.retire_item(right);
    return true;
  }
  // The links first: entries of different keys of a map, what an opening's run holds most, are
  // never linked to each other.
  if (!(left->right == right && store.origins.origin(*right) == left->last_id() &&
        store.origins.right_origin(*left) == store.origins.right_origin(*right) && left->id.client == right->id.client &&
        left->id.clock + left->length == right->id.clock && left->deleted == right->deleted && !left->redone &&
        !right->redone && left->content.index() == right->content.index() &&
        content_merge(left->content, right->content)))
    return false;
  if (right->keep) left->keep = true;
  if (left->parent && !left->parent_sub) list_markers_merge(left->parent, left, right);
  left->right = right->right;
  if (left->right) left->right->left = left;
  left->length += right->length;
  if (right->parent_sub && right->parent->map.find(right->parent_sub) == right) right->parent->map.set(left);
  // Only the store listed the merged struct, and only its id is read after this: its content,
  // now a copy of the left one's tail, goes at once.
  store.origins.release(*right);
  right->content = std::monostate{};
  return true;
}

namespace {

// Settles an item of the document's own client (its id, length and count set) that has just
// become the first entry of its key in `parent`, its map's entry: it begins and ends the key's
// chain, which is all `integrate_linked` would find, in the same steps and order. `own` is the
// item's client's list in the store.
Item* settle_first_entry(Transaction& txn, Item* item, Branch* parent, StructList& own) {
  Doc& doc = txn.doc();
  item->parent = parent;
  store_add_to(doc.store(), own, item);
  if (auto* t = std::get_if<ContentType>(&item->content)) {
    t->type->item = item;
    t->type->doc = &doc;
  }
  txn.add_changed_type(parent);
  if (parent->item && parent->item->deleted) delete_item(txn, item);
  return item;
}

// Gives an item whose content is set the next clock of this document's own client and links it
// between `left` and `right` in `parent`.
Item* integrate_own_item(Transaction& txn, Item* item, Branch* parent, Item* left, Item* right, Key parent_sub) {
  Doc& doc = txn.doc();
  item->id = Id{doc.client_id(), store_state(doc.store(), doc.client_id())};
  if (const auto* any = std::get_if<ContentAny>(&item->content)) {
    // A map entry's or list element's values, most of the items written: counted in place.
    item->length = any->values.size();
    item->countable = true;
  } else {
    item->length = content_length(item->content);
    item->countable = content_countable(item->content);
  }
  item->left = left;
  item->right = right;
  if (left || right) {
    doc.store().origins.set(*item, left ? OptionalId(left->last_id()) : OptionalId(),
                            right ? OptionalId(right->id) : OptionalId());
  }
  if (parent && parent_sub && !left && !right && !std::holds_alternative<ContentDeleted>(item->content)) {
    // The first entry of a key: the map's writers pass the key's current entry as the left
    // neighbour, so the key has none.
    item->parent_sub = parent_sub;
    parent->map.add(item);
    return settle_first_entry(txn, item, parent, doc.store().clients.get_or_create(item->id.client));
  }
  item->parent = parent;
  item->parent_sub = parent_sub;
  // The map's writers link a new entry after the key's current one.
  integrate_linked(txn, item, 0, parent_sub != nullptr);
  return item;
}

}  // namespace

Item* integrate_new_item(Transaction& txn, Branch* parent, Item* left, Item* right, Content content,
                         Key parent_sub) {
  Item* item = txn.doc().alloc_item();
  item->content = std::move(content);
  return integrate_own_item(txn, item, parent, left, right, parent_sub);
}

Item* integrate_new_value(Transaction& txn, Branch* parent, Item* left, Item* right, Any value, Key parent_sub) {
  txn.doc().share_text(value);
  return integrate_new_shared_value(txn, parent, left, right, std::move(value), parent_sub);
}

Item* integrate_map_value(Transaction& txn, Branch* map, Key key, Any&& value) {
  Doc& doc = txn.doc();
  Item* item = doc.alloc_item();
  item->content.emplace<ContentAny>().values.hold_one(std::move(value));
  item->parent_sub = key;
  // The key's entry is looked for and, when it has none, the item put in its place in one probe.
  if (Item* current = map->map.add_unless_held(item)) return integrate_own_item(txn, item, map, current, nullptr, key);
  // The client's list, found once for the item's clock and its place in the store (an empty one
  // made now rather than when the item is added, which comes to the same).
  StructList& own = doc.store().clients.get_or_create(doc.client_id());
  item->id = Id{doc.client_id(), own.end_clock()};
  item->length = 1;
  item->countable = true;
  return settle_first_entry(txn, item, map, own);
}

Item* integrate_new_shared_value(Transaction& txn, Branch* parent, Item* left, Item* right, Any value,
                                 Key parent_sub) {
  Item* item = txn.doc().alloc_item();
  // Made where the item holds it: a record's members are written one value at a time.
  item->content.emplace<ContentAny>().values.hold_one(std::move(value));
  return integrate_own_item(txn, item, parent, left, right, parent_sub);
}

}  // namespace qp::crdt
