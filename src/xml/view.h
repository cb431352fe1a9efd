// Bounded read-only views of element trees, used to hand a tree to a later parser (the chart
// parser) with a hard bound on its size: 256 levels below the root and a node budget that the
// caller chooses (the chart loader starts with 500000).
//
// Each view node holds the views of its element children (text children are not represented),
// its element, and a context reference that the caller supplies once and every node carries
// unchanged (the chart loader passes the theme in force). A view borrows its tree and its context
// and must not outlive either. Nothing signals that a view was cut.
#pragma once

#include <cstdint>
#include <vector>

#include "xml/tree.h"

namespace qp::xml {

// Elements at this depth below the root appear in a view without children.
inline constexpr uint32_t kXmlViewMaxDepth = 256;

template <class Context>
struct XmlElementView {
  std::vector<XmlElementView> children;
  const XmlElement* element = nullptr;
  const Context* context = nullptr;
};

// Builds the view of `element` at depth `depth` (callers start at 0). Children are taken in
// document order, depth first, each costing one unit of `budget`; once the budget is 0 no further
// child is added anywhere in the view. Elements at depth 256 get no children. The walk uses an
// explicit stack, so it costs no native stack whatever the tree.
template <class Context>
XmlElementView<Context> xml_element_view(const XmlElement& element, const Context& context,
                                         uint64_t& budget, uint32_t depth = 0) {
  XmlElementView<Context> root;
  root.element = &element;
  root.context = &context;

  struct Frame {
    XmlElementView<Context>* view;
    std::size_t next_child;
    uint32_t depth;
  };
  // Pointers on the stack stay valid: a view's child list only grows while that view is on top of
  // the stack, and only its last child (just pushed) is referenced above it.
  std::vector<Frame> stack;
  stack.push_back({&root, 0, depth});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const XmlNodes& kids = top.view->element->children;
    if (top.depth >= kXmlViewMaxDepth || budget == 0) {
      stack.pop_back();
      continue;
    }
    while (top.next_child < kids.size() && !kids[top.next_child].is_element()) ++top.next_child;
    if (top.next_child == kids.size()) {
      stack.pop_back();
      continue;
    }
    const XmlElement* child = kids[top.next_child].element();
    ++top.next_child;
    --budget;
    XmlElementView<Context>& child_view = top.view->children.emplace_back();
    child_view.element = child;
    child_view.context = &context;
    uint32_t child_depth = top.depth + 1;
    stack.push_back({&child_view, 0, child_depth});
  }
  return root;
}

}  // namespace qp::xml
