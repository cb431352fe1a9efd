// Searches over element trees that the drawing parsers share. Iterative: no recursion over the
// tree.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "xml/tree.h"

namespace qp::parse {

// The first descendant (the element itself excluded) with this local name, in pre-order (each
// child before its own descendants, children in order); null when there is none.
const xml::XmlElement* xml_first_descendant(const xml::XmlElement& root, std::string_view local);

// The first child element of each local name of `names` (distinct names), each as
// xml_child_by_local_name(children, name) gives it (null when there is none), found in one pass over the children
// rather than a search for each name.
template <size_t N>
std::array<const xml::XmlElement*, N> children_named(const xml::XmlNodes& children,
                                                     const std::array<std::string_view, N>& names) {
  std::array<const xml::XmlElement*, N> out{};
  for (const xml::XmlNode& node : children) {
    const xml::XmlElement* child = node.element();
    if (child == nullptr) continue;
    const std::string_view local = child->local_name();
    for (size_t k = 0; k < N; ++k) {
      if (xml::xml_same_text(local, names[k])) {
        if (out[k] == nullptr) out[k] = child;
        break;
      }
    }
  }
  return out;
}
template <size_t N>
std::array<const xml::XmlElement*, N> children_named(const xml::XmlElement& element,
                                                     const std::array<std::string_view, N>& names) {
  return children_named(element.children, names);
}

// The element, or the inert empty element for null, so that reads of a missing child chain.
inline const xml::XmlElement& element_or_empty(const xml::XmlElement* element) {
  return element != nullptr ? *element : xml::XmlElement::empty();
}

}  // namespace qp::parse
