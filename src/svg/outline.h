// Path outlines with the 2D rasteriser: render-tree paths as rasteriser paths, stroke and dash
// outlines (as paths whose verbs can be counted), and stroke bounds.
#pragma once

#include <agg_math_stroke.h>
#include <agg_path_storage.h>
#include <agg_trans_affine.h>

#include <cmath>
#include <cstddef>
#include <optional>

#include "svg/render_tree.h"

namespace qp::svg {

// Sets a rasteriser stroker (or stroke converter) up for an SVG stroke at a resolution scale.
template <class Stroker>
void configure_stroker(Stroker& s, const RtStroke& stroke, double scale) {
  s.width(stroke.width);
  s.miter_limit(stroke.miter_limit);
  switch (stroke.join) {
    // SVG's miter falls back to a bevel past the limit; the rasteriser's plain miter clips.
    case LineJoin::Miter: s.line_join(agg::miter_join_revert); break;
    case LineJoin::MiterClip: s.line_join(agg::miter_join); break;
    case LineJoin::Round: s.line_join(agg::round_join); break;
    case LineJoin::Bevel: s.line_join(agg::bevel_join); break;
  }
  switch (stroke.cap) {
    case LineCap::Butt: s.line_cap(agg::butt_cap); break;
    case LineCap::Round: s.line_cap(agg::round_cap); break;
    case LineCap::Square: s.line_cap(agg::square_cap); break;
  }
  s.approximation_scale(scale);
}

// Gives a rasteriser dash converter the stroke's dash array and offset. The converter keeps at most
// 16 dash/gap pairs and walks to its start one dash at a time, so the offset is first reduced into
// one period of the pairs it keeps: a huge offset would otherwise loop for as long as it is large.
template <class Dasher>
void configure_dasher(Dasher& dash, const RtStroke& stroke) {
  constexpr size_t kMaxPairs = 16;
  double period = 0;
  size_t pairs = 0;
  for (size_t i = 0; i + 1 < stroke.dash.size() && pairs < kMaxPairs; i += 2, ++pairs) {
    dash.add_dash(stroke.dash[i], stroke.dash[i + 1]);
    period += stroke.dash[i] + stroke.dash[i + 1];
  }
  double start = stroke.dash_offset;
  if (!std::isfinite(start) || !(period > 0) || !std::isfinite(period)) {
    start = 0;
  } else {
    start = std::fmod(start, period);
    if (start < 0) start += period;
    if (!(start < period)) start = 0;
  }
  dash.dash_start(start);
}

agg::trans_affine to_agg(const SvgMatrix& m);
agg::path_storage to_agg_path(const RtPathData& data);

// The stroke outline of `data` (dashed first when the stroke has a dash array), flattened at
// resolution scale `scale`, as line segments; nothing when it comes out empty.
std::optional<RtPathData> stroke_outline(const RtPathData& data, const RtStroke& stroke, double scale);

// The bounds of the stroke outline, in path coordinates.
std::optional<SvgRect> stroke_bounds(const RtPathData& data, const RtStroke& stroke);

}  // namespace qp::svg
