/*
 * Checks two walks over a nested shape tree by recording the id of each node the callback
 * receives. One walk visits all nodes; the other stops at the first node the callback accepts and
 * returns a pointer to it, or null if there is none. Ids in the sample tree follow the expected
 * visiting order, so a correct full walk records 1 to 7.
 */
#include "model/tree_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace qp::model {
namespace {

ShapeNode shape_with_id(uint32_t id) {
  Shape shape;
  shape.common.id = id;
  return ShapeNode{std::move(shape)};
}

ShapeNode group_with_id(uint32_t id, std::vector<ShapeNode> children) {
  GroupShape group;
  group.common.id = id;
  group.children = std::move(children);
  return ShapeNode{std::move(group)};
}

// 1, group 2 [3, group 4 [5], empty group 6], 7
std::vector<ShapeNode> nested_tree() {
  // Built from the inside out, because each list is moved into its group and must be complete by
  // then.
  std::vector<ShapeNode> inner;
  inner.push_back(shape_with_id(3));
  std::vector<ShapeNode> deepest;
  deepest.push_back(shape_with_id(5));
  inner.push_back(group_with_id(4, std::move(deepest)));
  inner.push_back(group_with_id(6, {}));
  std::vector<ShapeNode> tree;
  tree.push_back(shape_with_id(1));
  tree.push_back(group_with_id(2, std::move(inner)));
  tree.push_back(shape_with_id(7));
  return tree;
}

TEST(ShapeTreeWalk, VisitsEachNodeBeforeItsMembersInDocumentOrder) {
  const std::vector<ShapeNode> tree = nested_tree();
  std::vector<uint32_t> seen;
  shape_tree_for_each(tree, [&](const ShapeNode& node) { seen.push_back(node.common().id); });
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  shape_tree_for_each(std::vector<ShapeNode>{}, [&](const ShapeNode&) { ADD_FAILURE() << "an empty list has no node"; });
}

TEST(ShapeTreeWalk, FindStopsAtTheFirstNodeTaken) {
  const std::vector<ShapeNode> tree = nested_tree();
  std::vector<uint32_t> seen;
  const ShapeNode* found = shape_tree_find(tree, [&](const ShapeNode& node) {
    seen.push_back(node.common().id);
    // Both 5 and 7 match. The recorded ids end at 5, which shows that the search really stopped
    // there and did not walk on after the first match.
    return node.common().id == 5 || node.common().id == 7;
  });
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->common().id, 5u);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  // A group itself can be the node found, before any of its members is looked at.
  seen.clear();
  found = shape_tree_find(tree, [&](const ShapeNode& node) {
    seen.push_back(node.common().id);
    return node.group() != nullptr;
  });
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->common().id, 2u);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2}));
  // No node has id 9, so the search runs out of nodes and gives null.
  EXPECT_EQ(shape_tree_find(tree, [](const ShapeNode& node) { return node.common().id == 9; }), nullptr);
}

}  // namespace
}  // namespace qp::model
