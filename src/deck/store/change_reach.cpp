#include "deck/store/change_reach.h"

#include "crdt/map.h"

#include <cstring>

#include "crdt/branch.h"
#include "crdt/doc.h"
#include "crdt/item.h"
#include "crdt/struct_store.h"
#include "deck/store/layout.h"

namespace qp::deck {

RootEntry root_entry_of(const crdt::Item* item) {
  for (int depth = 0; depth < 4096; ++depth) {
    const crdt::Branch* parent = item->parent;
    if (parent == nullptr) return {};
    if (parent->is_root()) return {parent, item, depth};
    item = parent->item;
  }
  return {};
}

namespace {

// Which of the deck's roots a root type is.
enum class RootKind : uint8_t { Other, SlideOrder, Comments, Slides, Shapes, Stories };

RootKind root_kind(const crdt::Branch* root) {
  const std::string& name = root->root_name();
  if (name == kRootSlideOrder) return RootKind::SlideOrder;
  if (name == kRootComments) return RootKind::Comments;
  if (name == kRootSlides) return RootKind::Slides;
  if (name == kRootShapes) return RootKind::Shapes;
  if (name == kRootStories) return RootKind::Stories;
  return RootKind::Other;
}

// Follows changed items up to the entries of their roots and records those entries. Consecutive
// items nearly always lie under one root, and often under one entry (the characters typed into a
// story, the members of a record): the root's kind is worked out once for a run of them, and an
// entry the last item already recorded is not looked up again (keys are interned in the
// document, so the same key is the same address).
class ReachCollector {
 public:
  explicit ReachCollector(ChangeReach& out) : out_(out) {}

  void add(const crdt::Item* item) {
    const RootEntry entry = root_entry_of(item);
    if (entry.root == nullptr) {
      out_.everything = true;
      return;
    }
    if (entry.root != root_) {
      root_ = entry.root;
      kind_ = root_kind(entry.root);
      key_ = nullptr;
    }
    switch (kind_) {
      case RootKind::SlideOrder:
        out_.order = true;
        return;
      case RootKind::Comments:
        out_.comments = true;
        return;
      case RootKind::Other:
        out_.everything = true;
        return;
      case RootKind::Slides:
      case RootKind::Shapes:
      case RootKind::Stories:
        break;
    }
    const crdt::Key key = entry.item->parent_sub;
    if (key == nullptr) {
      out_.everything = true;
      return;
    }
    if (key == key_) return;
    key_ = key;
    RecordIds& ids = kind_ == RootKind::Slides ? out_.slides : kind_ == RootKind::Shapes ? out_.shapes : out_.stories;
    ids.insert(*key);
  }

 private:
  ChangeReach& out_;
  const crdt::Branch* root_ = nullptr;
  RootKind kind_ = RootKind::Other;
  crdt::Key key_ = nullptr;  // the entry of `root_` recorded last
};

}  // namespace

std::optional<int64_t> deck_records_added(const crdt::Transaction& txn, const crdt::Branch& records,
                                          const RecordIds& reached) {
  const crdt::StateVector& before = txn.before_state();
  auto added = [&](const crdt::Item* item) {
    auto it = before.find(item->id.client);
    return item->id.clock >= (it == before.end() ? 0 : it->second);
  };
  int64_t grown = 0;
  for (const std::string& id : reached) {
    const crdt::Item* now = crdt::map_entry(&records, id);
    const crdt::Item* was = now;
    while (was != nullptr && added(was)) was = was->left;
    if (was != nullptr && was->is_deleted()) return std::nullopt;
    grown += (now != nullptr && !now->is_deleted() ? 1 : 0) - (was != nullptr ? 1 : 0);
  }
  return grown;
}

void for_each_changed_item(crdt::Transaction& txn, const crdt::DeleteSet& deletions, ChangedItemVisitor fn) {
  const crdt::StructStore& store = txn.doc().store();
  for (const auto& [client, structs] : store.clients) {
    auto it = txn.before_state().find(client);
    const uint64_t before = it == txn.before_state().end() ? 0 : it->second;
    if (structs.end_clock() <= before) continue;
    for (const crdt::Item* item : structs.from(before)) {
      if (!item->gc && !fn(item, true)) return;
    }
  }
  for (const auto& [client, ranges] : deletions.clients) {
    const auto* found = store.clients.find(client);
    if (found == nullptr || found->empty()) continue;
    const auto& structs = *found;
    const uint64_t end_of_client = structs.end_clock();
    for (const auto& r : ranges) {
      if (r.clock >= end_of_client) continue;
      for (const crdt::Item* item : structs.from(r.clock)) {
        if (item->id.clock >= r.clock + r.length) break;
        if (!item->gc && !fn(item, false)) return;
      }
    }
  }
}

ChangeReach deck_change_reach(crdt::Transaction& txn, const crdt::DeleteSet& deletions) {
  ChangeReach out;
  ReachCollector collect(out);
  // Every record reached is collected even once the reach is everything: what the save counts of
  // records made or taken away follows them.
  for_each_changed_item(txn, deletions, [&](const crdt::Item* item, bool) {
    collect.add(item);
    return true;
  });
  return out;
}

}  // namespace qp::deck

namespace qp::deck {

ChangeStamp change_stamp(crdt::Transaction& txn) {
  ChangeStamp out;
  out.clocks = txn.doc().store().clock_total;
  // Every split queues the piece split off for merging.
  out.splits = txn.merge_structs().size();
  for (const auto& [client, ranges] : txn.delete_set().clients) {
    out.ranges += ranges.size();
    for (const auto& r : ranges) out.deleted += r.length;
  }
  return out;
}

}  // namespace qp::deck
