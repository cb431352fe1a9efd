#include "deck/change_reach.h"

#include <algorithm>

#include "crdt/branch.h"
#include "crdt/item.h"
#include "crdt/struct_store.h"
#include "deck/layout.h"
#include "deck/lookups.h"
#include "deck/map_access.h"
#include "deck/story.h"

namespace qp::deck {

namespace {

// Follows an item up to the entry of its root; records a story key or marks the change as
// reaching beyond the stories.
void reach_item(const crdt::Item* item, ChangeReach& out) {
  for (;;) {
    const crdt::Branch* parent = item->parent;
    if (parent == nullptr) {
      out.beyond_stories = true;
      return;
    }
    if (parent->is_root()) {
      if (parent->root_name() != kRootStories || item->parent_sub == nullptr) {
        out.beyond_stories = true;
      } else if (out.stories.empty() || out.stories.back() != *item->parent_sub) {
        out.stories.push_back(*item->parent_sub);
      }
      return;
    }
    item = parent->item;
  }
}

}  // namespace

ChangeReach deck_change_reach(crdt::Transaction& txn) {
  ChangeReach out;
  const crdt::StructStore& store = txn.doc().store();
  for (const auto& [client, structs] : store.clients) {
    auto it = txn.before_state().find(client);
    const uint64_t before = it == txn.before_state().end() ? 0 : it->second;
    if (structs.empty() || structs.back()->id.clock + structs.back()->length <= before) continue;
    for (size_t i = before == 0 ? 0 : crdt::store_find_index(structs, before); i < structs.size(); ++i) {
      if (!structs[i]->gc) reach_item(structs[i], out);
      if (out.beyond_stories) return out;
    }
  }
  for (const auto& [client, ranges] : txn.delete_set().clients) {
    const auto* found = store.clients.find(client);
    if (found == nullptr) continue;
    const auto& structs = *found;
    for (const auto& r : ranges) {
      for (size_t i = crdt::store_find_index(structs, r.clock); i < structs.size(); ++i) {
        if (structs[i]->id.clock >= r.clock + r.length) break;
        if (!structs[i]->gc) reach_item(structs[i], out);
        if (out.beyond_stories) return out;
      }
    }
  }
  std::sort(out.stories.begin(), out.stories.end());
  out.stories.erase(std::unique(out.stories.begin(), out.stories.end()), out.stories.end());
  return out;
}

bool deck_change_proven(const crdt::Doc& doc, const ChangeReach& reach) {
  if (reach.beyond_stories) return false;
  if (reach.stories.empty()) return true;
  auto stories = deck_root(doc, kRootStories);
  if (!stories) return false;
  for (const std::string& id : reach.stories) {
    const crdt::Branch* text = deck_map_type(*stories, id, crdt::TypeRef::Text);
    if (text == nullptr || !story_check_marks(text, id)) return false;
  }
  return true;
}

}  // namespace qp::deck
