// The work estimate of an SVG render tree at a candidate raster size, made without rendering:
// the work the painter charges (pixels plus the pixels of nested layers) and a peak figure for
// the memory and processing the render would need. It refuses trees the renderer must not try:
// nodes it cannot cost, too many nodes, layers nested too deeply, strokes too costly to
// estimate, and drawings that cover the raster too many times over.
#pragma once

#include <cstdint>
#include <variant>

#include "svg/limits.h"
#include "svg/refusal.h"
#include "svg/render_tree.h"

namespace qp::svg {


struct SvgWorkEstimate {
  uint64_t work = 0;
  uint64_t peak = 0;
};

// `allowance`, when given, is spent by the detailed stroke measurement.
std::variant<SvgWorkEstimate, SvgRefusal> svg_estimate_work(const RtTree& tree, uint32_t width,
                                                            uint32_t height, double* allowance);

// The control-polygon length of a path under a transform.
double svg_path_length(const RtPathData& data, const SvgMatrix& t);
// The path's segments with every open subpath closed.
RtPathData svg_closed_segments(const RtPathData& data);

}  // namespace qp::svg
