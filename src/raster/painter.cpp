#include "raster/painter.h"

#include <agg_conv_curve.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_path_storage.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>
#include <agg_trans_affine.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "raster/color.h"

namespace qp::raster {

namespace {

using Mask = std::vector<uint8_t>;  // one coverage byte per pixel of the pixmap

struct Stop {
  float position = 0;
  ColorF color;
};

// What a path is filled with: a solid colour, or a gradient defined in slide pixels and read
// back through the inverse of the device transform.
struct Paint {
  ColorF solid;
  std::vector<Stop> stops;  // two or more for a gradient
  bool radial = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // linear: start and end; radial: centre (x0, y0)
  double radius = 0;
  agg::trans_affine inverse;  // device pixels to slide pixels

  bool gradient() const { return !stops.empty(); }

  ColorF at(double px, double py) const {
    double x = px, y = py;
    inverse.transform(&x, &y);
    double t = 0;
    if (radial) {
      t = radius > 0 ? std::hypot(x - x0, y - y0) / radius : 0;
    } else {
      const double dx = x1 - x0, dy = y1 - y0;
      const double len2 = dx * dx + dy * dy;
      t = len2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0;
    }
    if (!(t > stops.front().position)) return stops.front().color;
    if (t >= stops.back().position) return stops.back().color;
    for (size_t i = 1; i < stops.size(); ++i) {
      if (t <= stops[i].position) {
        const Stop& a = stops[i - 1];
        const Stop& b = stops[i];
        const double span = b.position - a.position;
        const float f = span > 0 ? static_cast<float>((t - a.position) / span) : 1.0f;
        return ColorF{a.color.r + (b.color.r - a.color.r) * f, a.color.g + (b.color.g - a.color.g) * f,
                      a.color.b + (b.color.b - a.color.b) * f, a.color.a + (b.color.a - a.color.a) * f};
      }
    }
    return stops.back().color;
  }
};

agg::trans_affine to_agg(const Affine& a) { return agg::trans_affine(a.sx, a.shy, a.shx, a.sy, a.tx, a.ty); }

uint8_t to_byte(double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); }

// Source-over of a straight colour at `coverage` (0..1) onto a premultiplied pixel.
void blend(uint8_t* px, const ColorF& c, double coverage) {
  const double a = std::clamp(static_cast<double>(c.a), 0.0, 1.0) * coverage;
  if (a <= 0) return;
  const double keep = 1.0 - a;
  px[0] = to_byte(std::clamp(static_cast<double>(c.r), 0.0, 1.0) * a * 255.0 + px[0] * keep);
  px[1] = to_byte(std::clamp(static_cast<double>(c.g), 0.0, 1.0) * a * 255.0 + px[1] * keep);
  px[2] = to_byte(std::clamp(static_cast<double>(c.b), 0.0, 1.0) * a * 255.0 + px[2] * keep);
  px[3] = to_byte(a * 255.0 + px[3] * keep);
}

// Rasterises a vertex source already in device pixels and hands each covered pixel with its
// coverage (0..255) to `visit`.
template <class VertexSource, class Visit>
void sweep(uint32_t width, uint32_t height, VertexSource& vs, bool even_odd, Visit&& visit) {
  agg::rasterizer_scanline_aa<> ras;
  ras.clip_box(0, 0, width, height);
  ras.filling_rule(even_odd ? agg::fill_even_odd : agg::fill_non_zero);
  ras.add_path(vs);
  if (!ras.rewind_scanlines()) return;
  agg::scanline_u8 sl;
  sl.reset(ras.min_x(), ras.max_x());
  while (ras.sweep_scanline(sl)) {
    const int y = sl.y();
    if (y < 0 || static_cast<uint32_t>(y) >= height) continue;
    unsigned spans = sl.num_spans();
    auto span = sl.begin();
    for (;;) {
      for (int i = 0; i < span->len; ++i) {
        const int x = span->x + i;
        if (x >= 0 && static_cast<uint32_t>(x) < width) visit(static_cast<uint32_t>(x), static_cast<uint32_t>(y), span->covers[i]);
      }
      if (--spans == 0) break;
      ++span;
    }
  }
}

template <class VertexSource>
void fill_source(Pixmap& pm, VertexSource& vs, bool even_odd, const Paint& paint, const Mask* mask) {
  sweep(pm.width, pm.height, vs, even_odd, [&](uint32_t x, uint32_t y, uint8_t cover) {
    double coverage = cover / 255.0;
    if (mask) coverage *= (*mask)[static_cast<size_t>(y) * pm.width + x] / 255.0;
    if (coverage <= 0) return;
    blend(pm.pixel(x, y), paint.gradient() ? paint.at(x + 0.5, y + 0.5) : paint.solid, coverage);
  });
}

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
  auto pt = [&](double fx, double fy, double& ox, double& oy) {
    const float x = bx + static_cast<float>(fx) * bw;
    const float y = by + static_cast<float>(fy) * bh;
    if (!std::isfinite(x) || !std::isfinite(y)) finite = false;
    ox = x;
    oy = y;
  };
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

// The coverage mask of an outline under a transform, combined with the outer mask; none when
// the outline lies wholly off the pixmap or the transform is unusable.
std::optional<Mask> clip_mask(const Pixmap& pm, agg::path_storage& outline, const agg::trans_affine& mtx,
                              const Mask* outer) {
  if (!transform_finite(mtx)) return std::nullopt;
  agg::conv_curve<agg::path_storage> curve(outline);
  agg::conv_transform<agg::conv_curve<agg::path_storage>, const agg::trans_affine> t(curve, mtx);
  double l = std::numeric_limits<double>::infinity(), top = l, r = -l, b = -l;
  t.rewind(0);
  double vx = 0, vy = 0;
  unsigned cmd = 0;
  while (!agg::is_stop(cmd = t.vertex(&vx, &vy))) {
    if (!agg::is_vertex(cmd)) continue;
    if (!std::isfinite(vx) || !std::isfinite(vy)) return std::nullopt;
    l = std::min(l, vx);
    r = std::max(r, vx);
    top = std::min(top, vy);
    b = std::max(b, vy);
  }
  if (!(r > 0) || !(b > 0) || l >= pm.width || top >= pm.height) return std::nullopt;
  Mask mask(static_cast<size_t>(pm.width) * pm.height, 0);
  sweep(pm.width, pm.height, t, false,
        [&](uint32_t x, uint32_t y, uint8_t cover) { mask[static_cast<size_t>(y) * pm.width + x] = cover; });
  if (outer) {
    for (size_t i = 0; i < mask.size(); ++i) {
      const unsigned p = static_cast<unsigned>((*outer)[i]) * mask[i] + 128;
      mask[i] = static_cast<uint8_t>((p + (p >> 8)) >> 8);
    }
  }
  return mask;
}

std::optional<Mask> clip_to_box(const Pixmap& pm, const render::PrimitiveBox& box, const agg::trans_affine& mtx,
                                const Mask* outer) {
  if (!valid_rect(box.x, box.y, box.w, box.h)) return std::nullopt;
  agg::path_storage outline = rect_path(box.x, box.y, box.w, box.h);
  return clip_mask(pm, outline, mtx, outer);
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
  if (const auto* s = std::get_if<render::DisplayPaint::Solid>(&fill.value)) return solid_paint(s->color);
  const auto& g = std::get<render::DisplayPaint::Gradient>(fill.value);
  if (g.stops.empty()) return err(std::string("gradient has no stops"));
  std::vector<Stop> stops;
  stops.reserve(g.stops.size());
  for (const auto& s : g.stops) {
    auto c = parse_color(s.color);
    if (!c) return err(std::move(c.error()));
    float p = s.position;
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
  if (stops.size() == 1) {
    paint.solid = stops.front().color;
    return paint;
  }
  const float cx = bx + bw * 0.5f, cy = by + bh * 0.5f;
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
  if (!std::isfinite(stroke.width) || !(stroke.width > 0)) return Unit{};
  auto paint = stroke.paint ? make_paint(*stroke.paint, box.x, box.y, box.w, box.h, mtx) : solid_paint(stroke.color);
  if (!paint) return err(std::move(paint.error()));
  const agg::line_join_e join = stroke.join == "round"   ? agg::round_join
                                : stroke.join == "bevel" ? agg::bevel_join
                                                         : agg::miter_join;
  agg::conv_curve<agg::path_storage> curve(path);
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

// Glyph outlines arrive in device pixels and are filled with the run's paint.
class GlyphSink : public text::PathSink {
 public:
  GlyphSink(Pixmap& pm, const Paint& paint, const Mask* mask) : pm_(pm), paint_(paint), mask_(mask) {}
  void fill_path(const text::GlyphPath& g) override {
    agg::path_storage path;
    size_t k = 0;
    for (text::PathVerb verb : g.verbs) {
      switch (verb) {
        case text::PathVerb::Move:
          if (k + 1 > g.points.size()) return;
          path.move_to(g.points[k].x, g.points[k].y);
          k += 1;
          break;
        case text::PathVerb::Line:
          if (k + 1 > g.points.size()) return;
          path.line_to(g.points[k].x, g.points[k].y);
          k += 1;
          break;
        case text::PathVerb::Quad:
          if (k + 2 > g.points.size()) return;
          path.curve3(g.points[k].x, g.points[k].y, g.points[k + 1].x, g.points[k + 1].y);
          k += 2;
          break;
        case text::PathVerb::Cubic:
          if (k + 3 > g.points.size()) return;
          path.curve4(g.points[k].x, g.points[k].y, g.points[k + 1].x, g.points[k + 1].y, g.points[k + 2].x,
                      g.points[k + 2].y);
          k += 3;
          break;
        case text::PathVerb::Close: path.close_polygon(); break;
      }
    }
    agg::conv_curve<agg::path_storage> curve(path);
    fill_source(pm_, curve, false, paint_, mask_);
  }

 private:
  Pixmap& pm_;
  const Paint& paint_;
  const Mask* mask_;
};

text::Transform2D to_text(const agg::trans_affine& m) {
  return text::Transform2D{static_cast<float>(m.sx), static_cast<float>(m.shy), static_cast<float>(m.shx),
                           static_cast<float>(m.sy), static_cast<float>(m.tx), static_cast<float>(m.ty)};
}

// The primitive's own transform: flips, then the clockwise rotation, about the box centre,
// followed by the parent's transform.
agg::trans_affine primitive_transform(const render::PrimitiveBox& box, const agg::trans_affine& parent) {
  const auto& t = box.transform;
  if (t.rotationDeg == 0 && !t.flipH && !t.flipV) return parent;
  const double cx = static_cast<double>(box.x) + box.w * 0.5;
  const double cy = static_cast<double>(box.y) + box.h * 0.5;
  agg::trans_affine m = agg::trans_affine_translation(-cx, -cy);
  m *= agg::trans_affine_scaling(t.flipH ? -1.0 : 1.0, t.flipV ? -1.0 : 1.0);
  m *= agg::trans_affine_rotation(t.rotationDeg * agg::pi / 180.0);
  m *= agg::trans_affine_translation(cx, cy);
  m *= parent;
  return m;
}

Status<std::string> paint_one(Pixmap& pm, PainterState& st, const render::DisplayPrimitive& prim,
                              const agg::trans_affine& parent, const Mask* outer);

Status<std::string> paint_shape(Pixmap& pm, const render::ShapePrimitive& s, const agg::trans_affine& mtx,
                                const Mask* outer) {
  const auto& b = s.box;
  auto path = path_from_commands(s.path, b.x, b.y, b.w, b.h);
  if (!path) return Unit{};
  std::optional<Mask> clip;
  const Mask* mask = outer;
  if (s.clip) {
    auto clip_path = path_from_commands(*s.clip, b.x, b.y, b.w, b.h);
    if (!clip_path) return Unit{};
    clip = clip_mask(pm, *clip_path, mtx, outer);
    if (!clip) return Unit{};
    mask = &*clip;
  }
  if (s.fill) {
    auto paint = make_paint(*s.fill, b.x, b.y, b.w, b.h, mtx);
    if (!paint) return err(std::move(paint.error()));
    fill_path(pm, *path, s.evenOdd, *paint, mtx, mask);
  }
  if (s.stroke) {
    if (auto st = stroke_path(pm, *path, *s.stroke, b, mtx, mask); !st) return st;
  }
  return Unit{};
}

Status<std::string> paint_text_box(Pixmap& pm, PainterState& st, const render::TextBoxPrimitive& t,
                                   const agg::trans_affine& mtx, const Mask* outer) {
  if (t.lines.empty()) return Unit{};
  std::optional<Mask> clip;
  const Mask* mask = outer;
  if (!t.overflow) {
    clip = clip_to_box(pm, t.box, mtx, outer);
    if (!clip) return Unit{};
    mask = &*clip;
  }
  const text::Transform2D device = to_text(mtx);
  for (const auto& line : t.lines) {
    for (const auto& run : line.runs) {
      if (!std::isfinite(run.fontSizePx) || !(run.fontSizePx > 0)) {
        return err(std::string("run font size must be finite and positive"));
      }
      auto paint = solid_paint(run.color);
      if (!paint) return err(std::move(paint.error()));
      GlyphSink sink(pm, *paint, mask);
      for (const auto& g : run.glyphs) {
        const float x = g.x + g.xOffset;
        const float y = g.yOffset;
        if (!std::isfinite(x) || !std::isfinite(y)) return err(std::string("glyph position must be finite"));
        if (!st.fonts || !st.glyphs) continue;
        auto drawn = st.glyphs->draw_glyph(sink, *st.fonts, run.fontId, g.glyphId, run.fontSizePx, x, y, device);
        if (!drawn) return drawn;
      }
      if (run.underline) {
        const float top = line.baseline - run.baselineOffsetPx + 0.08f * run.fontSizePx;
        float h = 0.05f * run.fontSizePx;
        h = std::isnan(h) ? 1.0f : std::max(h, 1.0f);
        if (valid_rect(run.x, top, run.width, h) && run.width >= 0) {
          agg::path_storage bar = rect_path(run.x, top, run.width, h);
          fill_path(pm, bar, false, *paint, mtx, mask);
        }
      }
    }
  }
  return Unit{};
}

Status<std::string> paint_placeholder(Pixmap& pm, PainterState& st, const render::PlaceholderPrimitive& p,
                                      const agg::trans_affine& mtx, const Mask* outer) {
  const auto& b = p.box;
  if (!valid_rect(b.x, b.y, b.w, b.h)) return Unit{};
  agg::path_storage outline = rect_path(b.x, b.y, b.w, b.h);
  agg::conv_dash<agg::path_storage> dashes(outline);
  dashes.add_dash(5, 4);
  dashes.dash_start(0);
  agg::conv_stroke<agg::conv_dash<agg::path_storage>> edge(dashes);
  edge.width(1);
  edge.line_join(agg::miter_join);
  edge.miter_limit(4);
  edge.line_cap(agg::butt_cap);
  agg::conv_transform<decltype(edge), const agg::trans_affine> device(edge, mtx);
  auto frame = solid_paint("#8a94a6");
  fill_source(pm, device, false, *frame, outer);
  if (p.label && st.fonts && st.glyphs && st.default_face) {
    auto ink = solid_paint("#5d6675");
    GlyphSink sink(pm, *ink, outer);
    auto drawn = st.glyphs->draw_label(sink, *st.fonts, *st.default_face, *p.label,
                                       text::LabelRect{b.x, b.y, b.x + b.w, b.y + b.h}, to_text(mtx));
    if (!drawn) return drawn;
  }
  return Unit{};
}

Status<std::string> paint_group(Pixmap& pm, PainterState& st, const render::GroupPrimitive& g,
                                const agg::trans_affine& mtx, const Mask* outer) {
  auto clip = clip_to_box(pm, g.box, mtx, outer);
  if (!clip) return Unit{};
  for (const auto& child : g.primitives) {
    if (auto s = paint_one(pm, st, child, mtx, &*clip); !s) return s;
  }
  return Unit{};
}

Status<std::string> paint_one(Pixmap& pm, PainterState& st, const render::DisplayPrimitive& prim,
                              const agg::trans_affine& parent, const Mask* outer) {
  const agg::trans_affine mtx = primitive_transform(prim.box(), parent);
  return std::visit(
      [&](const auto& p) -> Status<std::string> {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, render::ShapePrimitive>) {
          return paint_shape(pm, p, mtx, outer);
        } else if constexpr (std::is_same_v<P, render::ImagePrimitive>) {
          // Bitmap decoding is not part of this painter yet: the picture counts as skipped.
          ++st.skipped_pictures;
          return Unit{};
        } else if constexpr (std::is_same_v<P, render::TextBoxPrimitive>) {
          return paint_text_box(pm, st, p, mtx, outer);
        } else if constexpr (std::is_same_v<P, render::PlaceholderPrimitive>) {
          return paint_placeholder(pm, st, p, mtx, outer);
        } else {
          return paint_group(pm, st, p, mtx, outer);
        }
      },
      prim.value);
}

}  // namespace

void fill_pixmap(Pixmap& pixmap, float r, float g, float b, float a) {
  const double alpha = std::clamp(static_cast<double>(a), 0.0, 1.0);
  const uint8_t px[4] = {to_byte(std::clamp(static_cast<double>(r), 0.0, 1.0) * alpha * 255.0),
                         to_byte(std::clamp(static_cast<double>(g), 0.0, 1.0) * alpha * 255.0),
                         to_byte(std::clamp(static_cast<double>(b), 0.0, 1.0) * alpha * 255.0), to_byte(alpha * 255.0)};
  for (size_t i = 0; i + 3 < pixmap.data.size(); i += 4) std::copy(px, px + 4, pixmap.data.data() + i);
}

Status<std::string> paint_background(Pixmap& pixmap, const render::DisplayPaint& paint, float width, float height,
                                     const Affine& transform) {
  const agg::trans_affine mtx = to_agg(transform);
  auto p = make_paint(paint, 0, 0, width, height, mtx);
  if (!p) return err(std::move(p.error()));
  agg::path_storage rect = rect_path(0, 0, width, height);
  fill_path(pixmap, rect, false, *p, mtx, nullptr);
  return Unit{};
}

Status<std::string> paint_primitive(Pixmap& pixmap, PainterState& state, const render::DisplayPrimitive& primitive,
                                    const Affine& transform) {
  return paint_one(pixmap, state, primitive, to_agg(transform), nullptr);
}

}  // namespace qp::raster
