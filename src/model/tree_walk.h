// The one walk over a tree of shapes: depth first, in document order, each node before the
// members it holds (a group before its children). Trees can be as deep as the XML they came
// from, so the walk keeps an explicit stack of (list, next index) rather than recursing. Any
// tree whose lists index like a vector serves: the model's shape nodes and the deck's snapshots.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/shape_tree.h"

namespace qp::model {

// The first node of the tree under `top` that `accept` takes, in that order; null when none
// does. `members(node)` gives the list of the same type that a node holds, or null for none.
template <class List, class Members, class Accept>
auto tree_find_preorder(const List& top, Members&& members, Accept&& accept)
    -> const std::remove_cvref_t<decltype(top[0])>* {
  using Node = std::remove_cvref_t<decltype(top[0])>;
  // The list being walked and where it goes on; the stack holds the lists above it, so a tree
  // without groups is walked without allocating one.
  const List* list = &top;
  std::size_t next = 0;
  std::vector<std::pair<const List*, std::size_t>> stack;
  for (;;) {
    if (next >= list->size()) {
      if (stack.empty()) return nullptr;
      list = stack.back().first;
      next = stack.back().second;
      stack.pop_back();
      continue;
    }
    const Node& node = (*list)[next++];
    if (accept(node)) return &node;
    const List* inner = members(node);
    if (inner && !inner->empty()) {
      stack.emplace_back(list, next);
      list = inner;
      next = 0;
    }
  }
}

// The members of a shape node: a group's children.
inline const std::vector<ShapeNode>* shape_node_members(const ShapeNode& node) {
  const GroupShape* group = node.group();
  return group ? &group->children : nullptr;
}

// The first shape node, groups included, that `accept` takes; null when none does.
template <class Accept>
const ShapeNode* shape_tree_find(const std::vector<ShapeNode>& nodes, Accept&& accept) {
  return tree_find_preorder(nodes, shape_node_members, std::forward<Accept>(accept));
}

// Visits every shape node, groups included, in that order.
template <class Visit>
void shape_tree_for_each(const std::vector<ShapeNode>& nodes, Visit&& visit) {
  tree_find_preorder(nodes, shape_node_members, [&](const ShapeNode& node) {
    visit(node);
    return false;
  });
}

}  // namespace qp::model
