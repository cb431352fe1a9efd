// Search markers of a list (arrays, and the index space of texts): a few remembered positions
// from which index lookups start instead of the head of the list, so that edits near earlier
// ones cost a short walk rather than one over the whole list.
//
// A marker names a counted (countable, undeleted) item and the units up to and including it,
// with the text attributes in effect after it. A lookup continues from the marker exactly as a
// walk from the head would continue from that point, so results do not depend on the markers.
//
// A marker stays right while nothing changes left of its item. Anything that changes a list
// outside the local list operations (integrating a peer's items, undo, splitting, rolling back)
// clears the list's markers; a local operation takes the markers out while it runs and puts
// back those that lie left of where it changed the list.
#pragma once

#include <cstdint>
#include <vector>

#include "crdt/content.h"
#include "crdt/text_attributes.h"

namespace qp::crdt {

struct Branch;
struct Item;
class Transaction;

struct ListMarker {
  Item* item = nullptr;  // a countable, undeleted item of the list
  uint64_t index = 0;    // countable units up to and including `item`
  AttrMap attrs;         // the text attributes in effect after `item`
  uint64_t used = 0;     // when the marker was last used, for replacing the oldest
};

// The markers of a list and the clock that orders their uses.
struct ListMarkers {
  std::vector<ListMarker> list;
  uint64_t clock = 0;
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

// Takes the markers out of a list for one local operation.
std::vector<ListMarker> list_markers_take(Branch* list);
// Finds the spot after `index` units (at most the list's length), splitting the item that spans
// it, starting from the nearest usable marker; remembers the spot as a marker.
ListSpot list_seek(Transaction& txn, Branch* list, std::vector<ListMarker>& markers, uint64_t index);
// Puts the markers back after an operation that changed nothing left of `changed_from` units.
void list_markers_put_back(Branch* list, std::vector<ListMarker> markers, uint64_t changed_from);

// The list's markers as they stand (none when it keeps none), for a read that walks the list
// itself and may stop at a marked item, whose marker gives the units up to and including it.
const std::vector<ListMarker>* list_markers_of(const Branch* list);

// For reads: the counted item that holds unit `index` and the unit's offset inside it, or a null
// item when the index is past the end. Uses and remembers markers; changes nothing.
std::pair<const Item*, uint64_t> list_find(const Branch* list, uint64_t index);

}  // namespace qp::crdt
