/*
 * Finds which deck records a transaction touched and sums up how far it has gone. One walk visits
 * the added structs, then those under the deletions, and hands each uncollected one to a callback.
 * The reach callback climbs from the item to its root's entry and files that entry's key under the
 * root's name, falling back to everything when it cannot place the item. The stamp is separate: it
 * adds up totals without visiting single structs.
 */
#include "deck/change_reach.h"

#include <cstring>

#include "crdt/branch.h"
#include "crdt/doc.h"
#include "crdt/item.h"
#include "crdt/struct_store.h"
#include "deck/layout.h"

namespace qp::deck {

RootEntry root_entry_of(const crdt::Item* item) {
  // The bound also ends the walk if the parent links should form a loop.
  for (int depth = 0; depth < 4096; ++depth) {
    const crdt::Branch* parent = item->parent;
    if (parent == nullptr) return {};
    if (parent->is_root()) return {parent, item, depth};
    item = parent->item;
  }
  return {};
}

namespace {

// Follows an item up to the entry of its root and records that entry.
void reach_item(const crdt::Item* item, ChangeReach& out) {
  const RootEntry entry = root_entry_of(item);
  if (entry.root == nullptr) {
    out.everything = true;
    return;
  }
  const std::string& root = entry.root->root_name();
  // These two roots are flagged as a whole, so they are tested before the key is looked at.
  if (root == kRootSlideOrder) {
    out.order = true;
    return;
  }
  if (root == kRootComments) {
    out.comments = true;
    return;
  }
  if (entry.item->parent_sub != nullptr) {
    const std::string& key = *entry.item->parent_sub;
    if (root == kRootSlides) {
      out.slides.insert(key);
      return;
    }
    if (root == kRootShapes) {
      out.shapes.insert(key);
      return;
    }
    if (root == kRootStories) {
      out.stories.insert(key);
      return;
    }
  }
  // Reached for other roots, and for an item without a key in one of the keyed roots.
  out.everything = true;
}

}  // namespace

void for_each_changed_item(crdt::Transaction& txn, const crdt::DeleteSet& deletions, ChangedItemVisitor fn) {
  const crdt::StructStore& store = txn.doc().store();
  for (const auto& [client, structs] : store.clients) {
    auto it = txn.before_state().find(client);
    // A client missing from the before-state is new in this transaction, so its structs count from
    // clock 0.
    const uint64_t before = it == txn.before_state().end() ? 0 : it->second;
    if (structs.empty() || structs.back()->id.clock + structs.back()->length <= before) continue;
    for (size_t i = before == 0 ? 0 : crdt::store_find_index(structs, before); i < structs.size(); ++i) {
      if (!structs[i]->gc && !fn(structs[i], true)) return;
    }
  }
  for (const auto& [client, ranges] : deletions.clients) {
    const auto* found = store.clients.find(client);
    if (found == nullptr || found->empty()) continue;
    const auto& structs = *found;
    const uint64_t end_of_client = structs.back()->id.clock + structs.back()->length;
    for (const auto& r : ranges) {
      // A deletion can name clocks the store does not hold; there is no struct to look up for
      // them.
      if (r.clock >= end_of_client) continue;
      for (size_t i = crdt::store_find_index(structs, r.clock); i < structs.size(); ++i) {
        // A range at clock 10 of length 5 covers 10 to 14, so a struct starting at 15 ends the
        // loop.
        if (structs[i]->id.clock >= r.clock + r.length) break;
        if (!structs[i]->gc && !fn(structs[i], false)) return;
      }
    }
  }
}

ChangeReach deck_change_reach(crdt::Transaction& txn, const crdt::DeleteSet& deletions) {
  ChangeReach out;
  for_each_changed_item(txn, deletions, [&](const crdt::Item* item, bool) {
    reach_item(item, out);
    // Stops the walk once everything is set; the other members may then be incomplete and mean
    // nothing on their own.
    return !out.everything;
  });
  return out;
}

}  // namespace qp::deck

namespace qp::deck {

// Adds the totals over all clients: ends at clocks 10 and 7 give clocks 17. DeckChange compares
// two stamps to tell whether the transaction went on after its proof.
ChangeStamp change_stamp(crdt::Transaction& txn) {
  ChangeStamp out;
  for (const auto& [client, structs] : txn.doc().store().clients) {
    if (structs.empty()) continue;
    out.clocks += structs.back()->id.clock + structs.back()->length;
    out.structs += structs.size();
  }
  for (const auto& [client, ranges] : txn.delete_set().clients) {
    out.ranges += ranges.size();
    for (const auto& r : ranges) out.deleted += r.length;
  }
  return out;
}

}  // namespace qp::deck
