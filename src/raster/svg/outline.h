// Path outlines with the 2D rasteriser: render-tree paths as rasteriser paths, stroke and dash
// outlines (as paths whose verbs can be counted), and stroke bounds.
#pragma once

#include <agg_path_storage.h>
#include <agg_trans_affine.h>

#include <optional>

#include "raster/svg/render_tree.h"

namespace qp::raster::svg {

agg::trans_affine to_agg(const SvgMatrix& m);
agg::path_storage to_agg_path(const RtPathData& data);

// The stroke outline of `data` (dashed first when the stroke has a dash array), flattened at
// resolution scale `scale`, as line segments; nothing when it comes out empty.
std::optional<RtPathData> stroke_outline(const RtPathData& data, const RtStroke& stroke, double scale);

// The bounds of the stroke outline, in path coordinates.
std::optional<SvgRect> stroke_bounds(const RtPathData& data, const RtStroke& stroke);

}  // namespace qp::raster::svg
