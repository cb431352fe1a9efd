/*
 * Turns render-tree paths into rasteriser paths and reads rasteriser output back as segments or
 * bounds. stroke_outline() chains stages that pull from one another: the stored path, curve
 * flattening, an optional dasher, then the stroker, with collect() draining the last one into
 * Move, Line and Close segments. stroke_bounds() runs the same chain without dashes and keeps only
 * the extremes. The converters refer to their source, so each stage must stay alive until the last
 * vertex is read.
 */
#include "svg/outline.h"

#include <agg_conv_curve.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>

#include <cmath>

namespace qp::svg {
namespace {

// Pulls vertices until the stop command and returns nothing when no segment came out. Move is
// tested before the general vertex check because that check accepts moves too; an end-of-polygon
// command without the close flag adds nothing.
template <class Source>
std::optional<RtPathData> collect(Source& src) {
  RtPathData out;
  src.rewind(0);
  double x, y;
  unsigned cmd;
  while (!agg::is_stop(cmd = src.vertex(&x, &y))) {
    RtSegment seg;
    if (agg::is_move_to(cmd)) {
      seg.verb = SegmentVerb::Move;
    } else if (agg::is_vertex(cmd)) {
      seg.verb = SegmentVerb::Line;
    } else if (agg::is_close(cmd)) {
      seg.verb = SegmentVerb::Close;
      out.segments.push_back(seg);
      continue;
    } else {
      continue;
    }
    seg.p[0] = x;
    seg.p[1] = y;
    out.segments.push_back(seg);
  }
  if (out.segments.empty()) return std::nullopt;
  return out;
}

}  // namespace

agg::trans_affine to_agg(const SvgMatrix& m) { return agg::trans_affine(m.a, m.b, m.c, m.d, m.e, m.f); }

agg::path_storage to_agg_path(const RtPathData& data) {
  agg::path_storage p;
  for (const RtSegment& s : data.segments) {
    switch (s.verb) {
      case SegmentVerb::Move: p.move_to(s.p[0], s.p[1]); break;
      case SegmentVerb::Line: p.line_to(s.p[0], s.p[1]); break;
      case SegmentVerb::Quad: p.curve3(s.p[0], s.p[1], s.p[2], s.p[3]); break;
      case SegmentVerb::Cubic: p.curve4(s.p[0], s.p[1], s.p[2], s.p[3], s.p[4], s.p[5]); break;
      case SegmentVerb::Close: p.close_polygon(); break;
    }
  }
  return p;
}

std::optional<RtPathData> stroke_outline(const RtPathData& data, const RtStroke& stroke, double scale) {
  agg::path_storage path = to_agg_path(data);
  agg::conv_curve<agg::path_storage> curve(path);
  curve.approximation_scale(scale);
  if (!stroke.dash.empty()) {
    agg::conv_dash<agg::conv_curve<agg::path_storage>> dash(curve);
    configure_dasher(dash, stroke);
    // This trial run only tells whether dashing yields anything; the stroker rewinds the dasher
    // and reads it again from the start.
    if (!collect(dash)) return std::nullopt;
    agg::conv_stroke<agg::conv_dash<agg::conv_curve<agg::path_storage>>> s(dash);
    configure_stroker(s, stroke, scale);
    return collect(s);
  }
  agg::conv_stroke<agg::conv_curve<agg::path_storage>> s(curve);
  configure_stroker(s, stroke, scale);
  return collect(s);
}

std::optional<SvgRect> stroke_bounds(const RtPathData& data, const RtStroke& stroke) {
  RtStroke solid = stroke;
  solid.dash.clear();
  agg::path_storage path = to_agg_path(data);
  agg::conv_curve<agg::path_storage> curve(path);
  agg::conv_stroke<agg::conv_curve<agg::path_storage>> s(curve);
  configure_stroker(s, solid, 1.0);
  s.rewind(0);
  double x, y;
  unsigned cmd;
  bool any = false;
  SvgRect r;
  size_t guard = 0;
  while (!agg::is_stop(cmd = s.vertex(&x, &y))) {
    if (++guard > 50000000) break;
    if (!agg::is_vertex(cmd)) continue;
    // Non-finite points are left out so that they cannot spoil the extremes; if no finite vertex
    // remains, the result is nothing.
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    if (!any) {
      r = {x, y, x, y};
      any = true;
    } else {
      r.left = std::min(r.left, x);
      r.top = std::min(r.top, y);
      r.right = std::max(r.right, x);
      r.bottom = std::max(r.bottom, y);
    }
  }
  if (!any) return std::nullopt;
  return r;
}

}  // namespace qp::svg
