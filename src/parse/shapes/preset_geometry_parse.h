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

// The children of a shape's spPr that its geometry is read from: the first prstGeom, custGeom
// and xfrm (null where there is none), found in one pass over spPr's children so that the reads
// below do not each search for them again.
struct GeometryElements {
  const xml::XmlElement* preset = nullptr;
  const xml::XmlElement* custom = nullptr;
  const xml::XmlElement* xfrm = nullptr;
};
GeometryElements drawing_geometry_elements(const xml::XmlElement& sp_pr);

// The preset named by spPr's prstGeom as written; custom for a custGeom; "rect" otherwise.
model::ShapeGeometry drawing_geometry_name(const xml::XmlElement& sp_pr);
model::ShapeGeometry drawing_geometry_name(const GeometryElements& found);

// spPr/prstGeom/avLst guides in document order. A dimensionless result gives value / 100000; a
// dimensional one value / ss^dimension, only with a box. Guides that cannot be evaluated are
// skipped (and so are later guides that use their names). Never fails.
AdjustValues drawing_parse_adjust_values(const xml::XmlElement& sp_pr,
                                         std::optional<GeometryBox> box);
AdjustValues drawing_parse_adjust_values(const GeometryElements& found, std::optional<GeometryBox> box);

}  // namespace qp::parse
