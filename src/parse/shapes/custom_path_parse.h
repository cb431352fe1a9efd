// Custom geometry (custGeom/pathLst) into CustomGeometryPath values, with arcs converted to
// cubics. All or nothing per shape: any malformed path, point or command gives no paths at all.
// The work per shape is bounded by a budget of 2048 command units shared by all its paths (an
// arc of n cubic segments uses n units).
#pragma once

#include <cstdint>
#include <vector>

#include "model/geometry.h"
#include "geometry/arc_to_cubic.h"
#include "parse/shapes/preset_geometry_parse.h"
#include "xml/tree.h"

namespace qp::parse {

// Command units available to the paths of one shape.
inline constexpr uint32_t kCustomPathBudget = 2048;

// The points of one command: at most `max_elements` child elements are looked at, each must be a
// pt with finite x and y; the point is (x / path_w, y / path_h) and must be finite. At the first
// unusable child `failed` is set and the points so far are returned.
std::vector<geometry::PathPoint> drawing_collect_path_points(
    const xml::XmlNodes& children, size_t max_elements, double path_w, double path_h,
    bool& failed);

// The paths of spPr's custGeom (none when spPr has a prstGeom). Never fails; malformed input
// gives the empty list.
std::vector<model::CustomGeometryPath> drawing_parse_custom_paths(const xml::XmlElement& sp_pr);
std::vector<model::CustomGeometryPath> drawing_parse_custom_paths(const GeometryElements& found);

}  // namespace qp::parse
