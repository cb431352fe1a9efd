#include "model/shape_tree.h"

#include <new>
#include <utility>
#include <vector>

namespace qp::model {

QP_MODEL_DEFAULT_VALUE_MEMBERS(ShapeNode);

GroupShape::~GroupShape() {
  // Move every nested group's children out into one flat list before they are destroyed, so no
  // destructor call ever meets a group that still holds children. Should the list not grow, what
  // is left is destroyed level by level, as the members' own destructors do.
  try {
    std::vector<ShapeNode> pending;
    for (ShapeNode& child : children) {
      if (GroupShape* g = child.group()) {
        for (ShapeNode& grandchild : g->children) pending.push_back(std::move(grandchild));
        g->children.clear();
      }
    }
    while (!pending.empty()) {
      ShapeNode node = std::move(pending.back());
      pending.pop_back();
      if (GroupShape* g = node.group()) {
        for (ShapeNode& grandchild : g->children) pending.push_back(std::move(grandchild));
        g->children.clear();
      }
    }
  } catch (const std::bad_alloc&) {
  }
}

bool GroupShape::operator==(const GroupShape& other) const {
  // Pairs of node lists still to compare, walked with an explicit stack.
  if (!(common == other.common)) return false;
  std::vector<std::pair<const std::vector<ShapeNode>*, const std::vector<ShapeNode>*>> stack;
  stack.emplace_back(&children, &other.children);
  while (!stack.empty()) {
    auto [a, b] = stack.back();
    stack.pop_back();
    if (a->size() != b->size()) return false;
    for (size_t i = 0; i < a->size(); ++i) {
      const ShapeNode& x = (*a)[i];
      const ShapeNode& y = (*b)[i];
      if (x.value.index() != y.value.index()) return false;
      if (const GroupShape* gx = x.group()) {
        const GroupShape* gy = y.group();
        if (!(gx->common == gy->common)) return false;
        stack.emplace_back(&gx->children, &gy->children);
      } else if (!(x == y)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace qp::model
