/*
 * Finds shapes and stories in snapshot trees by id, and gives shape kinds their stored names. The
 * searches go through model::tree_find_preorder, which reaches nested shapes by
 * snapshot_shape_members, and give null when nothing matches. What they return is borrowed from
 * the snapshot passed in.
 */
#include "deck/snapshot.h"

namespace qp::deck {

const char* shape_kind_name(ShapeKind kind) {
  switch (kind) {
    case ShapeKind::Shape: return "shape";
    case ShapeKind::Picture: return "picture";
    case ShapeKind::GraphicFrame: return "graphicFrame";
    case ShapeKind::Group: return "group";
  }
  // Reached only by a value outside the four kinds.
  return "shape";
}

const ShapeSnapshot* snapshot_shape_find_by_id(const ShapeList& shapes, std::string_view id) {
  return model::tree_find_preorder(shapes, snapshot_shape_members,
                                   [&](const ShapeSnapshot& shape) { return shape.id == id; });
}

namespace {

// The story of `shape` itself with this id.
const StorySnapshot* own_story(const ShapeSnapshot& shape, std::string_view id) {
  for (const StorySnapshot& story : shape.textStories) {
    if (story.id == id) return &story;
  }
  return nullptr;
}

}  // namespace

const StorySnapshot* snapshot_story_find_by_id(const ShapeList& shapes, std::string_view id) {
  const StorySnapshot* found = nullptr;
  // The walk yields a shape, not a story, so the test itself records the story in found, and its
  // true result stops the walk there.
  model::tree_find_preorder(shapes, snapshot_shape_members, [&](const ShapeSnapshot& shape) {
    found = own_story(shape, id);
    return found != nullptr;
  });
  return found;
}

const ShapeSnapshot* snapshot_find_shape_by_story(const ShapeSnapshot& shape, std::string_view story_id) {
  // The walk below covers only the children, so the shape's own stories are tried first.
  if (own_story(shape, story_id)) return &shape;
  return model::tree_find_preorder(shape.children, snapshot_shape_members,
                                   [&](const ShapeSnapshot& member) { return own_story(member, story_id) != nullptr; });
}

}  // namespace qp::deck
