// Visits every graphic frame of a shape tree, groups included, in document order. The walk uses
// an explicit stack so that deeply nested groups cost no native stack.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "model/shape_tree.h"

namespace qp::parse {

template <class Visit>
void for_each_graphic_frame(const std::vector<model::ShapeNode>& shapes, Visit&& visit) {
  std::vector<std::pair<const std::vector<model::ShapeNode>*, std::size_t>> stack{{&shapes, 0}};
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next == list->size()) {
      stack.pop_back();
      continue;
    }
    const model::ShapeNode& node = (*list)[next++];
    if (const model::GroupShape* group = node.group()) {
      stack.emplace_back(&group->children, 0);
    } else if (const model::GraphicFrame* frame = node.graphic_frame()) {
      visit(*frame);
    }
  }
}

}  // namespace qp::parse
