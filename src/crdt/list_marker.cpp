#include "crdt/list_marker.h"

#include <algorithm>
#include <vector>

#include "crdt/branch.h"
#include "crdt/item.h"
#include "crdt/struct_store.h"
#include "crdt/transaction.h"

namespace qp::crdt {
namespace {

// Enough for a few places edited in turn; each lookup scans them all.
constexpr size_t kMaxMarkers = 48;
// A list with a units index finds every index from it, so its markers serve only reads of the
// same few places again: fewer are kept, and every change scans fewer.
constexpr size_t kIndexedMarkers = 8;
// A walk from the head of a list over fewer items than this makes no marker: walking it again
// costs no more than consulting one, and the many lists of one run (a deck's texts: a run and
// its paragraph mark) then keep no marker record.
constexpr uint32_t kMinWalk = 2;
// A changed item found this many items from every marker becomes one itself.
constexpr uint32_t kRememberSteps = 32;
// How far on each side of a changed item a marked item or an end of the list is looked for
// before the list is given a units index.
constexpr uint32_t kIndexSteps = 48;
// A lookup for an edit that walks past this many items gives the list a units index, from which
// the next ones start.
constexpr uint32_t kSeekIndexSteps = 256;
// Slots of the table that tells a changed item's walk which items are marked (a power of two).
constexpr size_t kMarkerSlots = 256;

bool counted(const Item* n) { return !n->deleted && n->countable; }

// The list's marker record, made when first needed.
ListMarkers& marker_record(const Branch* list) {
  if (!list->markers) list->markers = std::make_unique<ListMarkers>();
  return *list->markers;
}

// A walk along a list: between `left` and `right`, after `index` units, with `attrs` in effect.
struct Walk {
  Item* left = nullptr;
  Item* right = nullptr;
  uint64_t index = 0;
  AttrMap attrs;
  ListMarker* from = nullptr;  // the marker the walk started at
  uint32_t steps = 0;          // items passed, up to kMinWalk
  uint32_t passed = 0;         // items passed, up to kSeekIndexSteps
};

// Moves right until `target` units lie left of the walk, splitting the item that spans it.
void walk_right(Transaction& txn, Walk& w, uint64_t target) {
  uint64_t count = target - w.index;
  while (w.right && count > 0) {
    Item* r = w.right;
    if (const auto* f = std::get_if<ContentFormat>(&r->content)) {
      if (!r->deleted) attrs_apply_format(w.attrs, *f);
    } else if (counted(r)) {
      if (count < r->length) store_get_clean_start(txn, Id{r->id.client, r->id.clock + count});
      w.index += r->length;
      count -= r->length;
    }
    w.left = r;
    w.right = r->right;
    if (w.steps < kMinWalk) ++w.steps;
    if (w.passed < kSeekIndexSteps) ++w.passed;
  }
}

// From a marker right of `target`, steps left to just before the counted item that holds unit
// target-1. Fails on meeting a live mark: the attributes before it are not known.
bool walk_left(const ListMarker& m, uint64_t target, Walk& w) {
  Item* y = m.item;
  uint64_t before = m.index - y->length;
  while (before >= target) {
    y = y->left;
    if (!y) return false;
    if (y->deleted) continue;
    if (!y->countable) return false;
    before -= y->length;
  }
  w.left = y->left;
  w.right = y;
  w.index = before;
  w.attrs = m.attrs;
  return true;
}

// The start of a walk towards `target` (> 0): the nearest marker that can serve, or the head.
Walk start_walk(Branch* list, std::vector<ListMarker>& markers, uint64_t target) {
  ListMarker* below = nullptr;
  ListMarker* above = nullptr;
  for (ListMarker& m : markers) {
    if (!m.attrs_known) continue;
    if (m.index <= target) {
      if (!below || m.index > below->index) below = &m;
    } else if (!above || m.index < above->index) {
      above = &m;
    }
  }
  Walk w;
  uint64_t below_cost = below ? target - below->index : target;
  if (above && above->index - target < below_cost && walk_left(*above, target, w)) {
    w.from = above;
    return w;
  }
  if (below) {
    w.left = below->item;
    w.right = below->item->right;
    w.index = below->index;
    w.attrs = below->attrs;
    w.from = below;
  } else {
    w.right = list->start;
  }
  return w;
}

// Remembers the counted item `item` that ends at `index` units, reusing the marker the walk
// started at when it is close, or else the oldest one. A short walk from the head remembers
// nothing (no marker can be on its item).
void remember(const Branch* list, std::vector<ListMarker>& markers, ListMarker* from, Item* item, uint64_t index,
              const AttrMap& attrs, uint32_t steps, bool attrs_known = true) {
  ListMarker* slot = nullptr;
  for (ListMarker& m : markers)
    if (m.item == item) slot = &m;
  if (!slot && !from && steps < kMinWalk) return;
  uint64_t now = ++marker_record(list).clock;
  if (!slot && from) {
    uint64_t distance = from->index > index ? from->index - index : index - from->index;
    if (distance <= list->length / kMaxMarkers) slot = from;
  }
  if (from) from->used = now;
  const size_t most = list->markers && list->markers->index ? kIndexedMarkers : kMaxMarkers;
  if (!slot && markers.size() < most) slot = &markers.emplace_back();
  if (!slot) slot = &*std::min_element(markers.begin(), markers.end(),
                                       [](const ListMarker& a, const ListMarker& b) { return a.used < b.used; });
  slot->item = item;
  slot->index = index;
  slot->attrs = attrs;
  slot->attrs_known = attrs_known;
  slot->used = now;
}

// Builds the list's units index as the list stands, keeping the markers used last.
void give_index(Branch* list) {
  ListMarkers& record = marker_record(list);
  record.index = ListIndex::build(list);
  std::vector<ListMarker>& markers = record.list;
  if (markers.size() <= kIndexedMarkers) return;
  std::sort(markers.begin(), markers.end(), [](const ListMarker& a, const ListMarker& b) { return a.used > b.used; });
  markers.resize(kIndexedMarkers);
}

}  // namespace

void attrs_apply_format(AttrMap& attrs, const ContentFormat& f) {
  if (!f.value() || f.value()->kind() == Any::Kind::Null) attrs.erase(f.key());
  else attrs.set(f.key(), f.value());
}

void list_markers_clear(Branch* list) {
  if (!list->markers) return;
  list->markers->list.clear();
  if (list->markers->index) {
    list->markers->index->drop();
    list->markers->index.reset();
  }
}

void list_markers_merge(Branch* list, const Item* left, Item* right) {
  if (!list->markers) return;
  if (list->markers->index) list->markers->index->merge(left, right, counted(left) ? left->length : 0);
  for (ListMarker& m : list->markers->list) {
    if (m.item == right) m.item = const_cast<Item*>(left);
    else if (m.item == left) m.index += right->length;
  }
}

void list_markers_split(Branch* list, const Item* left, uint64_t moved) {
  if (!list->markers) return;
  for (ListMarker& m : list->markers->list) {
    if (m.item == left) m.index -= moved;
  }
}

namespace {

// Keeps the units index and the markers right after `item` changed the list; `built` when the
// index was built after the change was made (it counts the added item or mark already, and the
// removed one still).
void index_changed(Branch* list, const Item* item, ListChange change, bool built) {
  ListMarkers& record = *list->markers;
  ListIndex& index = *record.index;
  const ListIndex::Place place = index.locate(item);
  std::vector<ListMarker>& markers = record.list;
  // A marker names a counted item and the units up to and including it: those right of `item`
  // count more units than lie before it, those left of it no more.
  switch (change) {
    case ListChange::Added:
      if (!built) index.add(place.block, static_cast<int64_t>(item->length));
      for (ListMarker& m : markers) {
        if (m.index > place.before) m.index += item->length;
      }
      break;
    case ListChange::Removed:
      index.add(place.block, -static_cast<int64_t>(item->length));
      std::erase_if(markers, [&](const ListMarker& m) { return m.item == item; });
      for (ListMarker& m : markers) {
        if (m.index > place.before) m.index -= item->length;
      }
      break;
    case ListChange::Mark:
    case ListChange::Unmark:
      if (change == ListChange::Unmark) {
        --index.live_marks;
      } else if (!built) {
        ++index.live_marks;
        if (const ContentFormat* f = item_format(item)) index.mark_linked(f->key());
      }
      index.marks_changed(place.block);
      std::erase_if(markers, [&](const ListMarker& m) { return m.index > place.before; });
      break;
  }
}

}  // namespace

void list_markers_changed(Branch* list, const Item* item, ListChange change) {
  if (!list->markers) return;
  if (list->markers->index) return index_changed(list, item, change, false);
  if (list->markers->list.empty()) return;
  std::vector<ListMarker>& markers = list->markers->list;
  if (change == ListChange::Removed) {
    std::erase_if(markers, [&](const ListMarker& m) { return m.item == item; });
    if (markers.empty()) return;
  }
  // The marked items in a small open-addressing table of their positions (one more than the
  // marker's index, 0 for an empty slot), at most a fifth full, so that each item passed is told
  // marked or not in a probe or two instead of a scan of the markers.
  static_assert(kMaxMarkers < 255 && kMarkerSlots >= 5 * kMaxMarkers);
  uint8_t table[kMarkerSlots] = {};
  auto slot = [](const Item* n) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(n) * 0x9E3779B97F4A7C15ull) >> 56) & (kMarkerSlots - 1);
  };
  for (size_t k = 0; k < markers.size(); ++k) {
    size_t at = slot(markers[k].item);
    while (table[at]) at = (at + 1) & (kMarkerSlots - 1);
    table[at] = static_cast<uint8_t>(k + 1);
  }
  auto marked = [&](const Item* n) -> const ListMarker* {
    for (size_t at = slot(n); table[at]; at = (at + 1) & (kMarkerSlots - 1)) {
      const ListMarker& m = markers[table[at] - 1];
      if (m.item == n) return &m;
    }
    return nullptr;
  };
  // The markers from `first_right` units on lie right of the item: found by walking out from it
  // on both sides to the nearest marked item or end of the list (past which none lies), so the
  // walk costs the distance to the nearest of those. Past a bound, a removal or a mark gives the
  // markers up (each item of a long run removed at once lies farther from the marker left of the
  // run), and an added item walks on to the left alone, to become a marker itself. The units and
  // live formatting marks passed on the left place the item from what the walk found.
  uint64_t first_right = 0;
  const ListMarker* left_marker = nullptr;
  const ListMarker* right_marker = nullptr;
  bool at_head = false;
  uint64_t left_units = 0, right_units = 0;
  std::vector<const ContentFormat*> left_marks;  // nearest first
  bool right_marks = false;
  uint32_t steps = 0;
  const Item* l = item->left;
  const Item* r = item->right;
  auto pass_left = [&]() {
    if (counted(l)) left_units += l->length;
    else if (const ContentFormat* f = item_format(l); f && !l->deleted) left_marks.push_back(f);
    l = l->left;
  };
  for (;; ++steps) {
    if (!l) {
      first_right = 0;  // none lies left of it
      at_head = true;
      break;
    }
    if ((left_marker = marked(l))) {
      first_right = left_marker->index + 1;
      break;
    }
    if (steps >= kIndexSteps) {
      // Far from every marker: the list is long enough to keep a units index, which places this
      // change and the next ones without such walks.
      give_index(list);
      return index_changed(list, item, change, true);
    }
    if (!r) {
      first_right = UINT64_MAX;  // none lies right of it
      break;
    }
    if ((right_marker = marked(r))) {
      first_right = right_marker->index;
      break;
    }
    if (counted(r)) right_units += r->length;
    else if (item_format(r) && !r->deleted) right_marks = true;
    r = r->right;
    pass_left();
  }
  if (change == ListChange::Mark || change == ListChange::Unmark) {
    std::erase_if(markers, [&](const ListMarker& m) { return m.index >= first_right; });
    return;
  }
  for (ListMarker& m : markers) {
    if (m.index < first_right) continue;
    if (change == ListChange::Added) m.index += item->length;
    else m.index -= item->length;
  }
  // An added item far from every marker becomes one, so that changes near it (a peer typing on,
  // or the next item of its update) walk a little: its units and the attributes after it follow
  // from the marker (or head) found on its left and the marks passed, or from the marker found on
  // its right when no live mark lies between the two.
  if (change != ListChange::Added || steps < kRememberSteps) return;
  Item* added = const_cast<Item*>(item);
  if (at_head || (left_marker && left_marker->attrs_known)) {
    AttrMap attrs = left_marker ? left_marker->attrs : AttrMap{};
    for (auto f = left_marks.rbegin(); f != left_marks.rend(); ++f) attrs_apply_format(attrs, **f);
    const uint64_t index = (left_marker ? left_marker->index : 0) + left_units + item->length;
    remember(list, markers, nullptr, added, index, attrs, steps);
  } else if (right_marker && right_marker->attrs_known && !right_marks) {
    AttrMap attrs = right_marker->attrs;
    const uint64_t index = right_marker->index - right_marker->item->length - right_units;
    remember(list, markers, nullptr, added, index, attrs, steps);
  }
}

namespace {

// Items left of a seek's spot that attrs_left_of looks through for the marks that decide the
// attributes in effect there, at the most.
constexpr uint32_t kMarksLeftSteps = 2 * ListIndex::kMaxWalk;

// The attributes in effect right before `n`, an item of the block of `units` that `first` begins
// (the list's head for the first block). The live marks nearest on its left, once they clear
// every key a mark of the list may hold (or reach the list's head), decide them alone: each
// key's place and value come from its last clearing on, so the marks farther left leave
// nothing after those. In a formatted story a run's closing mark lies a few items away. Else the
// index's attributes at the block's start, with the block's marks up to `n` applied.
AttrMap attrs_left_of(ListIndex& units, const Item* n, const Item* first, uint32_t block) {
  const std::vector<std::string>& keys = units.mark_keys();
  if (!keys.empty() && keys.size() < 64) {
    const uint64_t every = (uint64_t{1} << keys.size()) - 1;
    uint64_t cleared = 0;
    thread_local std::vector<const ContentFormat*> found;
    found.clear();
    const Item* m = n->left;
    for (uint32_t steps = 0; m && steps < kMarksLeftSteps && cleared != every; m = m->left, ++steps) {
      const ContentFormat* f = item_format(m);
      if (f == nullptr || m->deleted) continue;
      found.push_back(f);
      if (f->value() && f->value()->kind() != Any::Kind::Null) continue;
      for (size_t k = 0; k < keys.size(); ++k) {
        if (keys[k] == f->key()) cleared |= uint64_t{1} << k;
      }
    }
    if (cleared == every || m == nullptr) {
      AttrMap attrs;
      for (auto f = found.rbegin(); f != found.rend(); ++f) attrs_apply_format(attrs, **f);
      return attrs;
    }
  }
  AttrMap attrs = units.attrs_before(block);
  for (const Item* m = first; m != n; m = m->right) {
    if (const ContentFormat* f = item_format(m); f && !m->deleted) attrs_apply_format(attrs, *f);
  }
  return attrs;
}

}  // namespace

ListSpot list_seek(Transaction& txn, Branch* list, uint64_t index) {
  if (index == 0) return ListSpot{};
  // The units index finds the block holding unit index-1 and the attributes in effect at its
  // start (none while the list holds no live formatting mark); the walk from there applies the
  // block's marks up to the counted item holding the unit, split where it goes on.
  if (list->markers && list->markers->index && index <= list->length) {
    ListIndex& units = *list->markers->index;
    const ListIndex::Start start = units.find(index - 1);
    const bool marks = units.live_marks != 0;
    uint64_t before = start.before;
    uint32_t steps = 0;
    Item* const first = start.first ? const_cast<Item*>(start.first) : list->start;
    for (Item* n = first; n; n = n->right, ++steps) {
      if (!counted(n)) continue;
      if (index - before <= n->length) {
        AttrMap attrs = marks ? attrs_left_of(units, n, first, start.block) : AttrMap{};
        if (index - before < n->length) store_get_clean_start(txn, Id{n->id.client, n->id.clock + (index - before)});
        // The edit's items go in right of `n`: noted, they are placed without a walk. A block
        // grown long (typing in one place, placed so, walks nothing) is cut on the way back.
        const ListIndex::Place at = steps > ListIndex::kMaxWalk ? units.locate(n) : ListIndex::Place{start.block, before};
        units.note(n, at.block, at.before);
        remember(list, list->markers->list, nullptr, n, index, attrs, kMinWalk);
        return ListSpot{n, index, std::move(attrs)};
      }
      before += n->length;
    }
  }
  // A list without markers gets its record only once a walk is worth remembering. Splitting an
  // item on the way keeps the markers right in place, so the walk's marker stays valid.
  std::vector<ListMarker> none;
  auto& markers = list->markers ? list->markers->list : none;
  Walk w = start_walk(list, markers, index);
  walk_right(txn, w, index);
  if (list->markers || w.steps >= kMinWalk)
    remember(list, marker_record(list).list, w.from, w.left, index, w.attrs, w.steps);
  // A long walk (the markers far, or dropped by formatting marks changed before them): the list
  // is long enough to keep a units index, built as it stands now (split where the spot is).
  if (w.passed >= kSeekIndexSteps && list->markers && !list->markers->index) give_index(list);
  return ListSpot{w.left, index, std::move(w.attrs)};
}

void list_index_long(Branch* list) {
  if (list->markers && list->markers->index) return;
  uint32_t items = 0;
  for (const Item* n = list->start; n && items < kSeekIndexSteps; n = n->right) ++items;
  if (items >= kSeekIndexSteps) give_index(list);
}

const std::vector<ListMarker>* list_markers_of(const Branch* list) {
  return list->markers && !list->markers->list.empty() ? &list->markers->list : nullptr;
}

std::pair<const Item*, uint64_t> list_find(const Branch* list, uint64_t index) {
  if (index >= list->length) return {nullptr, 0};
  // A list without markers gets its record only once a walk is worth remembering.
  std::vector<ListMarker> none;
  auto& markers = list->markers ? list->markers->list : none;
  for (ListMarker& m : markers) {
    if (m.index > index && m.index - m.item->length <= index) {
      m.used = ++list->markers->clock;
      return {m.item, index - (m.index - m.item->length)};
    }
  }
  // No marker holds the unit, so none ends right after it: walk to the item that holds it, from
  // the start of its block when the list keeps a units index. The item found is remembered for
  // its units (a read asked again for the same place, such as the last unit of a text before each
  // edit, then reads a marker instead of a descent and a block), and for its attributes where the
  // list has no live mark (none are in effect anywhere).
  if (list->markers && list->markers->index) {
    const ListIndex& units = *list->markers->index;
    const ListIndex::Start start = units.find(index);
    uint64_t before = start.before;
    for (Item* n = start.first ? const_cast<Item*>(start.first) : list->start; n; n = n->right) {
      if (!counted(n)) continue;
      if (index - before < n->length) {
        remember(list, list->markers->list, nullptr, n, before + n->length, AttrMap{}, kMinWalk, units.live_marks == 0);
        return {n, index - before};
      }
      before += n->length;
    }
    return {nullptr, 0};
  }
  uint64_t target = index + 1;
  Walk w = start_walk(const_cast<Branch*>(list), markers, target);
  uint64_t before = w.index;
  for (Item* n = w.right; n; n = n->right) {
    if (w.steps < kMinWalk) ++w.steps;
    if (const auto* f = std::get_if<ContentFormat>(&n->content)) {
      if (!n->deleted) attrs_apply_format(w.attrs, *f);
      continue;
    }
    if (!counted(n)) continue;
    if (target - before <= n->length) {
      if (list->markers || w.steps >= kMinWalk)
        remember(list, marker_record(list).list, w.from, n, before + n->length, w.attrs, w.steps);
      return {n, index - before};
    }
    before += n->length;
  }
  return {nullptr, 0};
}

}  // namespace qp::crdt
