/*
 * Turns display-list outlines, fills and strokes into AGG paths and paints, and writes them to the
 * pixmap. Geometry stays in slide pixels while curves are flattened, dashed and stroked; only then
 * does the transform take it to device pixels, where fill_source blends it. A gradient takes the
 * opposite way: its paint holds the inverse transform, so fills must use the same transform the
 * paint was made with. Bad colours and gradients come back as errors before a pixel is touched. No
 * state is kept between calls.
 */
#include "raster/paint_pixels.h"

#include <agg_conv_curve.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>

#include <variant>

namespace qp::raster::painting {

// The outline commands of a primitive as a path in slide pixels; none when it holds no segment
// or a coordinate is not finite.
std::optional<agg::path_storage> path_from_commands(const render::DisplayPath& commands, float bx, float by, float bw,
                                                    float bh) {
  agg::path_storage path;
  bool finite = true;
  bool has_segment = false;
  bool open = false;  // a subpath has a start point
  bool last_was_move = false;
  double start_x = 0, start_y = 0;
  // Command coordinates are fractions of the box: with bx 10 and bw 200, an x of 0.25 lands on 60.
  // A value that is not finite only clears the flag, and the whole path is dropped after the loop.
  auto pt = [&](double fx, double fy, double& ox, double& oy) {
    const float x = bx + static_cast<float>(fx) * bw;
    const float y = by + static_cast<float>(fy) * bh;
    if (!std::isfinite(x) || !std::isfinite(y)) finite = false;
    ox = x;
    oy = y;
  };
  // A segment that follows a close without a move of its own starts again at the last move's
  // point. Before any move that point is (0, 0) in slide pixels, not the box corner.
  auto ensure_start = [&] {
    if (!open) {
      path.move_to(start_x, start_y);
      open = true;
    }
  };
  for (const auto& command : commands) {
    double x = 0, y = 0, cx = 0, cy = 0, dx = 0, dy = 0;
    std::visit(
        [&](const auto& c) {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, model::GeometryPathCommand::Move>) {
            pt(c.x, c.y, x, y);
            // Of several moves in a row only the last counts. Overwriting the vertex keeps empty
            // one-point subpaths out of the path.
            if (last_was_move) {
              path.modify_vertex(path.total_vertices() - 1, x, y);
            } else {
              path.move_to(x, y);
            }
            start_x = x;
            start_y = y;
            open = true;
            last_was_move = true;
            return;
          } else if constexpr (std::is_same_v<C, model::GeometryPathCommand::Line>) {
            pt(c.x, c.y, x, y);
            ensure_start();
            path.line_to(x, y);
          } else if constexpr (std::is_same_v<C, model::GeometryPathCommand::Quad>) {
            pt(c.cpx, c.cpy, cx, cy);
            pt(c.x, c.y, x, y);
            ensure_start();
            path.curve3(cx, cy, x, y);
          } else if constexpr (std::is_same_v<C, model::GeometryPathCommand::Cubic>) {
            pt(c.cp1x, c.cp1y, cx, cy);
            pt(c.cp2x, c.cp2y, dx, dy);
            pt(c.x, c.y, x, y);
            ensure_start();
            path.curve4(cx, cy, dx, dy, x, y);
          } else {
            // A close straight after a move, or a second close in a row, adds nothing. The start
            // point is left alone, because ensure_start needs it for a segment that comes next.
            if (open && !last_was_move && has_segment) path.close_polygon();
            open = false;
            last_was_move = false;
            return;
          }
          has_segment = true;
          last_was_move = false;
        },
        command.value);
  }
  if (!finite || !has_segment) return std::nullopt;
  return path;
}

agg::path_storage rect_path(float x, float y, float w, float h) {
  agg::path_storage p;
  p.move_to(x, y);
  p.line_to(x + w, y);
  p.line_to(x + w, y + h);
  p.line_to(x, y + h);
  p.close_polygon();
  return p;
}

// Zero width or height passes, a negative one does not. The far edges are summed in float, so a
// size that is NaN, infinite or too large for the sum shows up in r or b and needs no test of its
// own.
bool valid_rect(float x, float y, float w, float h) {
  const float r = x + w, b = y + h;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r) || !std::isfinite(b)) return false;
  if (r < x || b < y) return false;
  const double lim = 3.4028234663852886e38;
  return std::fabs(static_cast<double>(r) - x) < lim && std::fabs(static_cast<double>(b) - y) < lim;
}

bool transform_finite(const agg::trans_affine& m) {
  return std::isfinite(m.sx) && std::isfinite(m.shy) && std::isfinite(m.shx) && std::isfinite(m.sy) &&
         std::isfinite(m.tx) && std::isfinite(m.ty);
}

Result<Paint, std::string> solid_paint(std::string_view color) {
  auto c = parse_color(color);
  if (!c) return err(std::move(c.error()));
  Paint p;
  p.solid = *c;
  return p;
}

// The paint of a display-list fill over the box: a colour, or a gradient spanning the box.
Result<Paint, std::string> make_paint(const render::DisplayPaint& fill, float bx, float by, float bw, float bh,
                                      const agg::trans_affine& mtx) {
  // A solid fill returns before the box and transform are looked at, so neither can make it fail.
  if (const auto* s = std::get_if<render::DisplayPaint::Solid>(&fill.value)) return solid_paint(s->color);
  const auto& g = std::get<render::DisplayPaint::Gradient>(fill.value);
  if (g.stops.empty()) return err(std::string("gradient has no stops"));
  std::vector<Stop> stops;
  stops.reserve(g.stops.size());
  for (const auto& s : g.stops) {
    auto c = parse_color(s.color);
    if (!c) return err(std::move(c.error()));
    float p = s.position;
    // NaN is kept for now: std::max would turn it into 0 here, and the sort could no longer tell
    // it from a real 0.
    if (!std::isnan(p)) p = std::min(std::max(0.0f, p), 1.0f);
    stops.push_back(Stop{p, *c});
  }
  // Stable, in the total order of floats, so a NaN position sorts after every number.
  std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
    const bool an = std::isnan(a.position), bn = std::isnan(b.position);
    if (an || bn) return !an && bn && !std::signbit(b.position);
    return a.position < b.position;
  });
  for (auto& s : stops) s.position = std::isfinite(s.position) ? std::clamp(s.position, 0.0f, 1.0f) : 0.0f;
  Paint paint;
  // One stop gives a plain colour. The paint's stops stay empty, so gradient() is false and no
  // inverse is needed.
  if (stops.size() == 1) {
    paint.solid = stops.front().color;
    return paint;
  }
  const float cx = bx + bw * 0.5f, cy = by + bh * 0.5f;
  // Half the box diagonal. A 30 by 40 box at the origin gives 25, so at angle 0 the line runs from
  // x = -10 to 40 and the box's left edge sits at 0.2 of the gradient, its right edge at 0.8.
  const float d = std::hypot(bw, bh) * 0.5f;
  paint.stops = std::move(stops);
  if (g.gradientType == render::GradientType::Linear) {
    const float theta = g.angleDeg.value_or(0.0f) * 0.017453292f;
    paint.x0 = cx - d * std::cos(theta);
    paint.y0 = cy - d * std::sin(theta);
    paint.x1 = cx + d * std::cos(theta);
    paint.y1 = cy + d * std::sin(theta);
  } else {
    paint.radial = true;
    paint.x0 = cx;
    paint.y0 = cy;
    paint.radius = d;
  }
  // A radial paint leaves x1 and y1 at 0, so they pass. The determinant test comes before
  // invert(), which divides by it.
  if (!std::isfinite(paint.x0) || !std::isfinite(paint.y0) || !std::isfinite(paint.x1) || !std::isfinite(paint.y1) ||
      !std::isfinite(paint.radius) || !transform_finite(mtx) || std::fabs(mtx.determinant()) < 1e-300) {
    return err(std::string("invalid gradient"));
  }
  paint.inverse = mtx;
  paint.inverse.invert();
  return paint;
}

// Strokes a slide-pixel path: width, dashes and joins in slide pixels, scaled by the transform.
Status<std::string> stroke_path(Pixmap& pm, agg::path_storage& path, const render::DisplayStroke& stroke,
                                const render::PrimitiveBox& box, const agg::trans_affine& mtx, const Mask* mask) {
  // Nothing to draw counts as success, and a bad colour is not reported in that case.
  if (!std::isfinite(stroke.width) || !(stroke.width > 0)) return Unit{};
  // A gradient spans the primitive's box, not the wider stroked outline. The plain colour is read
  // only when the stroke has no paint.
  auto paint = stroke.paint ? make_paint(*stroke.paint, box.x, box.y, box.w, box.h, mtx) : solid_paint(stroke.color);
  if (!paint) return err(std::move(paint.error()));
  const agg::line_join_e join = stroke.join == "round"   ? agg::round_join
                                : stroke.join == "bevel" ? agg::bevel_join
                                                         : agg::miter_join;
  agg::conv_curve<agg::path_storage> curve(path);
  // Generic because the dashed and plain sources differ in type. The outline is widened before the
  // transform, so a width of 3 under a scale of 2 covers 6 device pixels. Non-zero filling keeps
  // the places where the outline overlaps itself filled.
  auto draw = [&](auto& source) {
    agg::conv_stroke<std::remove_reference_t<decltype(source)>> outline(source);
    outline.width(stroke.width);
    outline.line_join(join);
    outline.miter_limit(4.0);
    outline.line_cap(agg::butt_cap);
    agg::conv_transform<decltype(outline), const agg::trans_affine> device(outline, mtx);
    fill_source(pm, device, false, *paint, mask);
  };
  if (stroke.dashed) {
    agg::conv_dash<agg::conv_curve<agg::path_storage>> dashes(curve);
    // Dash and gap grow with the width but have floors: width 5 gives 10 on and 5 off, width 1
    // gives 3 on and 2 off.
    dashes.add_dash(std::max(2.0f * stroke.width, 3.0f), std::max(stroke.width, 2.0f));
    dashes.dash_start(0);
    draw(dashes);
  } else {
    draw(curve);
  }
  return Unit{};
}

void fill_path(Pixmap& pm, agg::path_storage& path, bool even_odd, const Paint& paint, const agg::trans_affine& mtx,
               const Mask* mask) {
  agg::conv_curve<agg::path_storage> curve(path);
  agg::conv_transform<agg::conv_curve<agg::path_storage>, const agg::trans_affine> device(curve, mtx);
  fill_source(pm, device, even_odd, paint, mask);
}

text::Transform2D to_text(const agg::trans_affine& m) {
  return text::Transform2D{static_cast<float>(m.sx), static_cast<float>(m.shy), static_cast<float>(m.shx),
                           static_cast<float>(m.sy), static_cast<float>(m.tx), static_cast<float>(m.ty)};
}

// The primitive's own transform: flips, then the clockwise rotation, about the box centre,
// followed by the parent's transform.
agg::trans_affine primitive_transform(const render::PrimitiveBox& box, const agg::trans_affine& parent) {
  const auto& t = box.transform;
  // Returning the parent itself avoids the rounding of moving to the centre and back.
  if (t.rotationDeg == 0 && !t.flipH && !t.flipV) return parent;
  const double cx = static_cast<double>(box.x) + box.w * 0.5;
  const double cy = static_cast<double>(box.y) + box.h * 0.5;
  // Each *= applies after what is already in m, so the order matters. For x = 10, width 20 and
  // flipH the centre is 20: the left edge goes from 10 to -10, flips to 10 and ends at 30.
  agg::trans_affine m = agg::trans_affine_translation(-cx, -cy);
  m *= agg::trans_affine_scaling(t.flipH ? -1.0 : 1.0, t.flipV ? -1.0 : 1.0);
  m *= agg::trans_affine_rotation(t.rotationDeg * 0.017453292f);
  m *= agg::trans_affine_translation(cx, cy);
  m *= parent;
  return m;
}

// Source-over of a premultiplied image onto the pixmap at an integer offset, through a mask.
void composite(Pixmap& pm, const Pixmap& src, int64_t left, int64_t top, const Mask* mask) {
  for (uint32_t sy = 0; sy < src.height; ++sy) {
    // Signed 64-bit positions let the image hang over any side: with left at -3, source columns 0
    // to 2 are skipped and column 3 lands on pixel 0.
    const int64_t y = top + sy;
    if (y < 0 || y >= pm.height) continue;
    for (uint32_t sx = 0; sx < src.width; ++sx) {
      const int64_t x = left + sx;
      if (x < 0 || x >= pm.width) continue;
      const uint8_t* s = src.data.data() + (static_cast<size_t>(sy) * src.width + sx) * 4;
      if (s[3] == 0) continue;
      double m = 1.0;
      if (mask) m = mask->at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) / 255.0;
      if (m <= 0) continue;
      uint8_t* d = pm.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      // The source is premultiplied, so all four channels share one formula. Without a mask, a
      // channel of 64 at alpha 128 over 200 keeps about 0.498 of the 200 and gives 164.
      const double keep = 1.0 - s[3] * m / 255.0;
      for (int k = 0; k < 4; ++k) d[k] = to_byte(s[k] * m + d[k] * keep);
    }
  }
}

uint32_t saturate_u32(double v) {
  // Written as a negation so that NaN also gives 0. The limits are tested before the cast, which
  // is undefined for a value out of range.
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v);
}

int64_t saturate_i32(double v) {
  // Tested first because std::clamp lets NaN through. Fractions are cut towards zero, so -3.7
  // gives -3; the 64-bit result leaves callers room to add to it without overflow.
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace qp::raster::painting
