#include "deck/snapshot.h"

#include "model/tree_walk.h"

namespace qp::deck {

const char* shape_kind_name(ShapeKind kind) {
  switch (kind) {
    case ShapeKind::Shape: return "shape";
    case ShapeKind::Picture: return "picture";
    case ShapeKind::GraphicFrame: return "graphicFrame";
    case ShapeKind::Group: return "group";
  }
  return "shape";
}

const ShapeSnapshot* snapshot_shape_find_by_id(const ShapeList& shapes, std::string_view id) {
  return model::tree_find_preorder(
      shapes, [](const ShapeSnapshot& shape) { return &shape.children; },
      [&](const ShapeSnapshot& shape) { return shape.id == id; });
}

const StorySnapshot* snapshot_story_find_by_id(const ShapeList& shapes, std::string_view id) {
  for (const ShapeSnapshot& shape : shapes) {
    for (const StorySnapshot& story : shape.textStories) {
      if (story.id == id) return &story;
    }
    if (const StorySnapshot* found = snapshot_story_find_by_id(shape.children, id)) return found;
  }
  return nullptr;
}

const ShapeSnapshot* snapshot_find_shape_by_story(const ShapeSnapshot& shape, std::string_view story_id) {
  for (const StorySnapshot& st : shape.textStories) {
    if (st.id == story_id) return &shape;
  }
  for (const ShapeSnapshot& child : shape.children) {
    if (const ShapeSnapshot* hit = snapshot_find_shape_by_story(child, story_id)) return hit;
  }
  return nullptr;
}

}  // namespace qp::deck
