// Item: one struct of the document, a run of consecutive clocks of one client. Most are items
// with content linked into their parent's list; a GC struct (`gc` true) only keeps clocks of
// content that was collected and has no links.
#pragma once

#include <cstdint>

#include "crdt/content.h"
#include "crdt/id.h"
#include "crdt/item_origins.h"
#include "crdt/key_map.h"

namespace qp::crdt {

struct Branch;

struct Item {
  Id id;
  uint64_t length = 0;
  Item* left = nullptr;
  Item* right = nullptr;
  Branch* parent = nullptr;
  Key parent_sub = nullptr;  // the key, for map entries (interned in the document)
  // The flags and the origins' slot below share the padding at the end of the content.
  [[no_unique_address]] Content content;
  bool gc : 1 = false;       // a collected struct: no content, no links, counts as deleted
  bool deleted : 1 = false;
  bool keep : 1 = false;     // protected from garbage collection
  bool countable : 1 = false;
  // Set by undo/redo: a copy replaced this item; the document's `redone_id` gives its id.
  bool redone : 1 = false;
  // Begins a block of its list's units index (list_index.h).
  bool bounds : 1 = false;
  // The item's slot in its store's OriginTable (item_origins.h), which holds the ids left and
  // right of it when it was inserted; 0 when it has neither.
  uint32_t origins = 0;

  bool is_deleted() const { return gc || deleted; }
  Id last_id() const { return Id{id.client, id.clock + length - 1}; }
};

inline const OriginTable::Pair* OriginTable::find(const Item& item) const {
  return item.origins ? &at(item.origins) : nullptr;
}

inline OptionalId OriginTable::origin(const Item& item) const {
  return item.origins ? at(item.origins).origin : OptionalId();
}

inline OptionalId OriginTable::right_origin(const Item& item) const {
  return item.origins ? at(item.origins).right_origin : OptionalId();
}

inline void OriginTable::set(Item& item, OptionalId origin, OptionalId right_origin) {
  if (item.origins) {
    if (origin || right_origin) at(item.origins) = Pair{origin, right_origin};
    else release(item);
  } else if (origin || right_origin) {
    hold(item, Pair{origin, right_origin});
  }
}

inline void OriginTable::release(Item& item) {
  if (!item.origins) return;
  give_back(item.origins);
  item.origins = 0;
}

// The formatting mark an item holds, or null.
inline const ContentFormat* item_format(const Item* item) { return std::get_if<ContentFormat>(&item->content); }

}  // namespace qp::crdt
