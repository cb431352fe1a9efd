#include "deck/snapshot.h"

#include <utility>
#include <vector>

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
  // Depth-first, pre-order, without recursion: a stack of (list, next index).
  std::vector<std::pair<const ShapeList*, size_t>> stack{{&shapes, 0}};
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next >= list->size()) {
      stack.pop_back();
      continue;
    }
    const ShapeSnapshot& shape = (*list)[next++];
    if (shape.id == id) return &shape;
    if (!shape.children.empty()) stack.emplace_back(&shape.children, 0);
  }
  return nullptr;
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
