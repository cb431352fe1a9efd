/*
 * Walks each given shape depth first through its group members, gathering record and story ids
 * into one shared collector, then deletes them from the two root maps. The walk only reads;
 * deletion starts once every walk has succeeded. Ids already gathered are skipped, so a group and
 * its own member may both be given.
 */
#include "deck/front/notes_remove.h"

#include <string>
#include <unordered_set>

#include "crdt/map.h"
#include "deck/deck_try.h"
#include "deck/front/edit_values.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"

namespace qp::deck {

namespace {

struct Collector {
  std::vector<std::string> shapes;
  std::vector<std::string> stories;
  std::unordered_set<std::string> shape_set;
  std::unordered_set<std::string> story_set;
};

// `ancestors` holds the path from the given shape down to this one, so its size is the depth.
DeckStatus collect(const crdt::Branch* shapes, const model::PptxPackage* package, const std::string& id,
                   std::unordered_set<std::string>& ancestors, Collector& c) {
  if (ancestors.size() >= kMaxShapeNesting) {
    return err(EditError::invalid_deck_state("shape nesting exceeds " + std::to_string(kMaxShapeNesting) + " levels"));
  }
  // With A holding B and B holding A, the second visit to A fails here, since A joins `shape_set`
  // only after its members.
  if (!ancestors.insert(id).second) return err(EditError::invalid_deck_state("shape cycle at " + id));
  if (c.shape_set.count(id)) {
    ancestors.erase(id);
    return Unit{};
  }
  const crdt::Branch* map = deck_map_type(shapes, id, crdt::TypeRef::Map);
  // A given id without a record fails the whole removal, unlike a group's member.
  if (!map) return err(EditError::shape_not_found(id));
  // The stories and members the shape reads with (a list that is not one names none).
  ShapeIdentity identity = deck_shape_identity(map, id, package);
  for (std::string& s : identity.storyIds) {
    // The set takes its copy before the string is moved out.
    if (c.story_set.insert(s).second) c.stories.push_back(std::move(s));
  }
  for (const std::string& child : identity.childIds) {
    // A member without a record reads as none: nothing of it to remove.
    if (!deck_map_type(shapes, child, crdt::TypeRef::Map)) continue;
    QP_DECK_TRY(ok, collect(shapes, package, child, ancestors, c));
  }
  // Leaving the path lets another group name this shape without a false cycle.
  ancestors.erase(id);
  c.shape_set.insert(id);
  c.shapes.push_back(id);
  return Unit{};
}

}  // namespace

DeckStatus deck_remove_shape_subtree(crdt::Doc& doc, crdt::Transaction& txn, const std::vector<std::string>& shape_ids,
                                     const model::PptxPackage* package) {
  QP_DECK_TRY(shapes, deck_root(doc, kRootShapes));
  QP_DECK_TRY(stories, deck_root(doc, kRootStories));
  Collector c;
  for (const std::string& id : shape_ids) {
    std::unordered_set<std::string> ancestors;
    QP_DECK_TRY(ok, collect(*shapes, package, id, ancestors, c));
  }
  for (const std::string& s : c.stories) crdt::map_remove(txn, *stories, s);
  for (const std::string& s : c.shapes) crdt::map_remove(txn, *shapes, s);
  return Unit{};
}

}  // namespace qp::deck
