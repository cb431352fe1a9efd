// Colour elements: srgbClr, prstClr, sysClr and schemeClr, with the tint, shade, lumMod, lumOff,
// satMod and alpha adjustments, into a ColorValue kept as written (nothing is resolved here); and
// colour maps (clrMap, overrideClrMapping).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "model/color.h"
#include "model/theme.h"
#include "xml/tree.h"

namespace qp::parse {

// One colour element by its local name (any prefix). None for any other element, scrgbClr and
// hslClr included. An unknown preset or system name, or a missing `val`, gives a value without
// rgb; unreadable or out-of-range adjustments are left absent. Only the first child of each
// adjustment name is read.
std::optional<model::ColorValue> drawing_parse_color(const xml::XmlElement& element);

// The first child element, in document order, for which drawing_parse_color yields a value.
std::optional<model::ColorValue> drawing_first_color(const xml::XmlNodes& children);

// The same for the children of an element that may be absent.
std::optional<model::ColorValue> drawing_first_color_in(const xml::XmlElement* element);

// The colour of a system colour name without lastClr ("windowText" -> "000000", ...), or none.
std::optional<std::string_view> theme_system_color(std::string_view name);

// The map of a clrMap or overrideClrMapping element: attributes in name order; bg1, tx1, bg2
// and tx2 under their long names; entries that restate the default or name no slot left out.
// Never fails.
model::ColorMap parse_color_map(const xml::XmlElement& element);

}  // namespace qp::parse
