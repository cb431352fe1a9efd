// Outline geometry of the render tree: SVG shapes and path data as render-tree paths (arcs as
// cubic curves), and the rectangles and bounds that the reader, the estimate and the renderer
// share.
#pragma once

#include <initializer_list>
#include <string_view>

#include "svg/render_tree.h"

namespace qp::svg {

// Appends one segment with its points (control points first, then the end point).
void rt_push(RtPathData& d, SegmentVerb verb, std::initializer_list<double> pts);
// Appends a closed ellipse of four cubic curves, starting at its rightmost point.
void rt_add_ellipse(RtPathData& d, double cx, double cy, double rx, double ry);
// Appends an elliptic arc from (x0, y0) as cubic curves (endpoint to centre parametrisation).
void rt_add_arc(RtPathData& d, double x0, double y0, double rx, double ry, double angle, bool large, bool sweep,
                double x, double y);
// Path data as a render-tree path; reading ends at the first segment that does not read.
RtPathData rt_path_from_data(std::string_view text);

}  // namespace qp::svg
