// The geometry name of a shape or picture and the adjust values of a preset geometry, evaluated
// from the avLst guides into plain numbers (fractions, or multiples of the shorter side).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "model/geometry.h"
#include "xml/tree.h"

namespace qp::parse {

// Adjust values by guide name, ordered by name.
using AdjustValues = std::map<std::string, double, std::less<>>;

// The shape's box in EMU (both at least 1), when the caller knows it.
struct GeometryBox {
  int64_t width = 0;
  int64_t height = 0;
};

// The preset named by spPr's prstGeom as written; custom for a custGeom; "rect" otherwise.
model::ShapeGeometry drawing_geometry_name(const xml::XmlElement& sp_pr);

// spPr/prstGeom/avLst guides in document order. A dimensionless result gives value / 100000; a
// dimensional one value / ss^dimension, only with a box. Guides that cannot be evaluated are
// skipped (and so are later guides that use their names). Never fails.
AdjustValues drawing_parse_adjust_values(const xml::XmlElement& sp_pr,
                                         std::optional<GeometryBox> box);

}  // namespace qp::parse
