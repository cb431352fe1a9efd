// Search markers of a list (arrays, and the index space of texts): a few remembered positions
// from which index lookups start instead of the head of the list, so that edits near earlier
// ones cost a short walk rather than one over the whole list.
//
// A marker names a counted (countable, undeleted) item and the units up to and including it,
// with the text attributes in effect after it. A lookup continues from the marker exactly as a
// walk from the head would continue from that point, so results do not depend on the markers.
//
// Markers are kept right as the list changes, by whoever changes it (a local operation, a peer's
// items, undo): an item added or removed moves the markers right of it by its units, a split
// item's marker names its left part, and a formatting mark added or removed drops the markers
// right of it (the attributes after them changed). Which markers lie right of a changed item is
// found by walking from it to the nearest marked item or end of the list on either side; a
// change farther than a bound from both gives the list a units index (list_index.h), which from
// then on places each change without such a walk, and which lookups start from (a text's lookup
// for an edit reads the attributes at its block's start from the index's summaries of marks).
// Anything else that changes a list (rolling back a transaction) clears the markers and the
// index. An added item found far from every marker, short of that bound, becomes one.
#pragma once

#include <cstdint>
#include <vector>

#include "crdt/content.h"
#include "crdt/list_index.h"
#include "crdt/text_attributes.h"

namespace qp::crdt {

struct Branch;
struct Item;
class Transaction;

struct ListMarker {
  Item* item = nullptr;  // a countable, undeleted item of the list
  uint64_t index = 0;    // countable units up to and including `item`
  AttrMap attrs;         // the text attributes in effect after `item`, when `attrs_known`
  uint64_t used = 0;     // when the marker was last used, for replacing the oldest
  // False for a marker a read left, which places units alone (it found its item through the
  // units index without applying the marks before it): walks that carry attributes skip it.
  bool attrs_known = true;
};

// The markers of a list and the clock that orders their uses; a long list also gets a units
// index, which places a changed item and finds an index without a walk over the list.
struct ListMarkers {
  std::vector<ListMarker> list;
  uint64_t clock = 0;
  std::unique_ptr<ListIndex> index;
};

// A point of a list just after `index` units: `left` is the counted item that holds unit
// index-1 and ends there (null at index 0); `attrs` are the attributes in effect after it.
struct ListSpot {
  Item* left = nullptr;
  uint64_t index = 0;
  AttrMap attrs;
};

// Sets (or, with a null value, clears) the attribute of a formatting mark.
void attrs_apply_format(AttrMap& attrs, const ContentFormat& f);

// Forgets the markers of a list whose items changed.
void list_markers_clear(Branch* list);
// Keeps the markers right when `right` is merged into `left` (its left neighbour).
void list_markers_merge(Branch* list, const Item* left, Item* right);
// Keeps the markers right when `left` was split and gave its last `moved` units to a new item on
// its right.
void list_markers_split(Branch* list, const Item* left, uint64_t moved);

// What happened to an item of a list, for its markers.
enum class ListChange : uint8_t {
  Added,    // a counted item was linked in
  Removed,  // a counted item was deleted (it is still linked)
  Mark,     // a live formatting mark was linked in
  Unmark,   // a live formatting mark was deleted (it is still linked)
};
// Keeps the markers right after `item` changed the list as `change` says.
void list_markers_changed(Branch* list, const Item* item, ListChange change);

// Finds the spot after `index` units (at most the list's length), splitting the item that spans
// it, starting from the nearest usable marker; remembers the spot as a marker. The operation's
// own changes after it keep the markers right as they are made.
ListSpot list_seek(Transaction& txn, Branch* list, uint64_t index);

// Gives a list of many items its units index now, as a long walk or a change far from every
// marker would later: made while a list just written is in the caches, the index spares the
// list's first far edit the walk over every item (and the allocations) that building it costs.
void list_index_long(Branch* list);

// The list's markers as they stand (none when it keeps none), for a read that walks the list
// itself and may stop at a marked item, whose marker gives the units up to and including it.
const std::vector<ListMarker>* list_markers_of(const Branch* list);

// For reads: the counted item that holds unit `index` and the unit's offset inside it, or a null
// item when the index is past the end. Uses and remembers markers; changes nothing.
std::pair<const Item*, uint64_t> list_find(const Branch* list, uint64_t index);

}  // namespace qp::crdt
