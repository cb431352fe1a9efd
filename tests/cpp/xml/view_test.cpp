/*
 * Checks the two limits on building a view over an element tree: a node budget, passed by
 * reference and run down as elements are taken, and a depth cap. The trees are built by hand, so
 * the expected counts follow from the loops. A view points at the source elements and the theme,
 * so both must outlive it.
 */
#include "xml/view.h"

#include <gtest/gtest.h>

#include <string>

namespace qp::xml {
namespace {

struct Theme {
  int id = 7;
};

// Follows first children only, so it measures a chain, not the deepest branch of a wider tree; a
// view without children gives 0.
std::size_t view_depth(const XmlElementView<Theme>& v) {
  std::size_t depth = 0;
  const XmlElementView<Theme>* at = &v;
  while (!at->children.empty()) {
    at = &at->children.front();
    ++depth;
  }
  return depth;
}

TEST(ElementView, BudgetLimitsTheNodesTakenInDocumentOrder) {
  XmlElement root("r");
  for (int i = 0; i < 5; ++i) {
    root.children.emplace_back(std::string("text"));
    root.children.emplace_back(XmlElement("c" + std::to_string(i)).with_child(XmlElement("g")));
  }
  Theme theme;
  uint64_t budget = 3;
  auto view = xml_element_view(root, theme, budget);
  // c0, its child g, then c1: depth first, text skipped, and nothing after the budget ends.
  ASSERT_EQ(view.children.size(), 2u);
  EXPECT_EQ(view.children[0].element->name, "c0");
  EXPECT_EQ(view.children[0].children.size(), 1u);
  EXPECT_EQ(view.children[1].element->name, "c1");
  EXPECT_TRUE(view.children[1].children.empty());
  EXPECT_EQ(budget, 0u);
  EXPECT_EQ(view.children[1].context, &theme);
  EXPECT_EQ(view.element, &root);

  XmlElement flat("r");
  for (int i = 0; i < 5; ++i) flat.children.emplace_back(XmlElement("c"));
  uint64_t three = 3;
  EXPECT_EQ(xml_element_view(flat, theme, three).children.size(), 3u);
  uint64_t plenty = 500000;
  EXPECT_EQ(xml_element_view(flat, theme, plenty).children.size(), 5u);
  // Five children cost 5: the root itself is not charged.
  EXPECT_EQ(plenty, 500000u - 5);
}

TEST(ElementView, StopsAtDepth256) {
  XmlElement root("n");
  XmlElement* at = &root;
  for (int i = 1; i < 300; ++i) {  // a chain of 300 elements
    at->children.emplace_back(XmlElement("n"));
    at = at->children.back().element();
  }
  Theme theme;
  uint64_t budget = 500000;
  auto view = xml_element_view(root, theme, budget);
  EXPECT_EQ(view_depth(view), 256u);
  // Of the 299 elements below the root 256 are taken, and the rest cost nothing.
  EXPECT_EQ(budget, 500000u - 256);
  uint64_t again = 500000;
  EXPECT_EQ(view_depth(xml_element_view(root, theme, again, 250)), 6u);  // a later start depth
}

}  // namespace
}  // namespace qp::xml
