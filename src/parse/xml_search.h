// Searches over element trees that the drawing parsers share. Iterative: no recursion over the
// tree.
#pragma once

#include <string_view>

#include "xml/tree.h"

namespace qp::parse {

// The first descendant (the element itself excluded) with this local name, in pre-order (each
// child before its own descendants, children in order); null when there is none.
const xml::XmlElement* xml_first_descendant(const xml::XmlElement& root, std::string_view local);

}  // namespace qp::parse
