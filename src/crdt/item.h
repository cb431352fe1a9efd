// Item: one struct of the document, a run of consecutive clocks of one client. Most are items
// with content linked into their parent's list; a GC struct (`gc` true) only keeps clocks of
// content that was collected and has no links.
#pragma once

#include <cstdint>

#include "crdt/content.h"
#include "crdt/id.h"
#include "crdt/key_map.h"

namespace qp::crdt {

struct Branch;

struct Item {
  Id id;
  uint64_t length = 0;
  Item* left = nullptr;
  Item* right = nullptr;
  OptionalId origin;        // the id left of this one when it was inserted
  OptionalId right_origin;  // the id right of this one when it was inserted
  Branch* parent = nullptr;
  Key parent_sub = nullptr;  // the key, for map entries (interned in the document)
  // The flags below share the padding at the end of the content.
  [[no_unique_address]] Content content;
  bool gc = false;           // a collected struct: no content, no links, counts as deleted
  bool deleted = false;
  bool keep = false;         // protected from garbage collection
  bool countable = false;
  // Set by undo/redo: a copy replaced this item; the document's `redone_id` gives its id.
  bool redone = false;

  bool is_deleted() const { return gc || deleted; }
  Id last_id() const { return Id{id.client, id.clock + length - 1}; }
};

// The formatting mark an item holds, or null.
inline const ContentFormat* item_format(const Item* item) { return std::get_if<ContentFormat>(&item->content); }

}  // namespace qp::crdt
