#include "raster/painter.h"

#include <agg_conv_curve.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_path_storage.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>
#include <agg_trans_affine.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <variant>

#include "raster/blur.h"
#include "raster/color.h"

namespace qp::raster {

namespace {

using MaskRef = std::shared_ptr<const Mask>;

// A pixel rectangle, right and bottom exclusive.
struct PixelBox {
  uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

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

// Rasterises a vertex source already in device pixels and hands each run of pixels of a row,
// cut to the pixmap, with its coverages (0..255) to `visit_span` (x, y, length, coverages).
template <class VertexSource, class VisitSpan>
void sweep_spans(uint32_t width, uint32_t height, VertexSource& vs, bool even_odd, VisitSpan&& visit_span,
                 const PixelBox* within = nullptr) {
  agg::rasterizer_scanline_aa<> ras;
  if (within) {
    if (within->left >= within->right || within->top >= within->bottom) return;
    ras.clip_box(within->left, within->top, within->right, within->bottom);
  } else {
    ras.clip_box(0, 0, width, height);
  }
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
      int64_t x = span->x, len = span->len;
      const uint8_t* covers = span->covers;
      if (x < 0) {
        covers += -x;
        len += x;
        x = 0;
      }
      len = std::min<int64_t>(len, static_cast<int64_t>(width) - x);
      if (len > 0) visit_span(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(len), covers);
      if (--spans == 0) break;
      ++span;
    }
  }
}

// The same, handing over each covered pixel with its coverage (0..255).
template <class VertexSource, class Visit>
void sweep(uint32_t width, uint32_t height, VertexSource& vs, bool even_odd, Visit&& visit,
           const PixelBox* within = nullptr) {
  sweep_spans(
      width, height, vs, even_odd,
      [&](uint32_t x, uint32_t y, uint32_t len, const uint8_t* covers) {
        for (uint32_t i = 0; i < len; ++i) visit(x + i, y, covers[i]);
      },
      within);
}

// Rasterises within the mask's rectangle (or the whole pixmap) and hands each covered pixel
// its coverage (0..1) scaled by the mask, skipping pixels that end up uncovered.
template <class VertexSource, class Visit>
void sweep_masked(const Pixmap& pm, VertexSource& vs, bool even_odd, const Mask* mask, Visit&& visit) {
  const PixelBox box = mask ? PixelBox{mask->left, mask->top, mask->right, mask->bottom} : PixelBox{};
  sweep(
      pm.width, pm.height, vs, even_odd,
      [&](uint32_t x, uint32_t y, uint8_t cover) {
        double coverage = cover / 255.0;
        if (mask) coverage *= mask->at(x, y) / 255.0;
        if (coverage <= 0) return;
        visit(x, y, coverage);
      },
      mask ? &box : nullptr);
}

template <class VertexSource>
void fill_source(Pixmap& pm, VertexSource& vs, bool even_odd, const Paint& paint, const Mask* mask) {
  if (!paint.gradient() && !mask) {
    // A solid colour without mask: the blend of each of the 256 coverages is worked out once,
    // with the same arithmetic as `blend`.
    const ColorF& c = paint.solid;
    const double alpha = std::clamp(static_cast<double>(c.a), 0.0, 1.0);
    const double comp[4] = {std::clamp(static_cast<double>(c.r), 0.0, 1.0), std::clamp(static_cast<double>(c.g), 0.0, 1.0),
                            std::clamp(static_cast<double>(c.b), 0.0, 1.0), 1.0};
    struct Step {
      double src[4];
      double keep;
      bool covers;         // keep is 0: the result does not depend on the pixel
      uint8_t solid[4];    // the result then
    };
    std::array<Step, 256> steps;
    for (int cover = 0; cover < 256; ++cover) {
      Step& st = steps[cover];
      const double a = alpha * (cover / 255.0);
      for (int k = 0; k < 4; ++k) st.src[k] = comp[k] * a * 255.0;
      st.keep = 1.0 - a;
      st.covers = st.keep == 0.0;
      for (int k = 0; k < 4; ++k) st.solid[k] = to_byte(st.src[k] + 0.0);
    }
    if (alpha <= 0) return;
    sweep_spans(pm.width, pm.height, vs, even_odd, [&](uint32_t x, uint32_t y, uint32_t len, const uint8_t* covers) {
      uint8_t* px = pm.pixel(x, y);
      for (uint32_t i = 0; i < len; ++i, px += 4) {
        const uint8_t cover = covers[i];
        if (cover == 0) continue;
        const Step& st = steps[cover];
        if (st.covers) {
          std::memcpy(px, st.solid, 4);
          continue;
        }
        for (int k = 0; k < 4; ++k) px[k] = to_byte(st.src[k] + px[k] * st.keep);
      }
    });
    return;
  }
  sweep_masked(pm, vs, even_odd, mask, [&](uint32_t x, uint32_t y, double coverage) {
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
// the outline lies wholly off the pixmap or the transform is unusable. Only the rectangle of
// pixels the outline (and the outer mask) can reach is stored.
MaskRef clip_mask(const Pixmap& pm, agg::path_storage& outline, const agg::trans_affine& mtx, const Mask* outer) {
  if (!transform_finite(mtx)) return nullptr;
  agg::conv_curve<agg::path_storage> curve(outline);
  agg::conv_transform<agg::conv_curve<agg::path_storage>, const agg::trans_affine> t(curve, mtx);
  double l = std::numeric_limits<double>::infinity(), top = l, r = -l, b = -l;
  t.rewind(0);
  double vx = 0, vy = 0;
  unsigned cmd = 0;
  while (!agg::is_stop(cmd = t.vertex(&vx, &vy))) {
    if (!agg::is_vertex(cmd)) continue;
    if (!std::isfinite(vx) || !std::isfinite(vy)) return nullptr;
    l = std::min(l, vx);
    r = std::max(r, vx);
    top = std::min(top, vy);
    b = std::max(b, vy);
  }
  if (!(r > 0) || !(b > 0) || l >= pm.width || top >= pm.height) return nullptr;
  auto mask = std::make_shared<Mask>();
  mask->left = static_cast<uint32_t>(std::max(0.0, std::floor(l)));
  mask->top = static_cast<uint32_t>(std::max(0.0, std::floor(top)));
  mask->right = static_cast<uint32_t>(std::min<double>(pm.width, std::ceil(r) + 1));
  mask->bottom = static_cast<uint32_t>(std::min<double>(pm.height, std::ceil(b) + 1));
  if (outer) {
    mask->left = std::max(mask->left, outer->left);
    mask->top = std::max(mask->top, outer->top);
    mask->right = std::min(mask->right, outer->right);
    mask->bottom = std::min(mask->bottom, outer->bottom);
  }
  if (mask->left >= mask->right || mask->top >= mask->bottom) {
    // Nothing of the outline shows through the outer mask: an empty mask paints nothing.
    mask->left = mask->top = mask->right = mask->bottom = 0;
    return mask;
  }
  const uint32_t span = mask->right - mask->left;
  mask->bytes.assign(static_cast<size_t>(span) * (mask->bottom - mask->top), 0);
  const PixelBox box{mask->left, mask->top, mask->right, mask->bottom};
  Mask& m = *mask;
  sweep(
      pm.width, pm.height, t, false,
      [&](uint32_t x, uint32_t y, uint8_t cover) {
        m.bytes[static_cast<size_t>(y - m.top) * span + (x - m.left)] = cover;
      },
      &box);
  if (outer) {
    for (uint32_t y = m.top; y < m.bottom; ++y) {
      uint8_t* row = m.bytes.data() + static_cast<size_t>(y - m.top) * span;
      for (uint32_t x = m.left; x < m.right; ++x) {
        uint8_t& v = row[x - m.left];
        if (v == 0) continue;
        const unsigned p = static_cast<unsigned>(outer->at(x, y)) * v + 128;
        v = static_cast<uint8_t>((p + (p >> 8)) >> 8);
      }
    }
  }
  return mask;
}

MaskRef clip_to_box(const Pixmap& pm, const render::PrimitiveBox& box, const agg::trans_affine& mtx,
                    const Mask* outer) {
  if (!valid_rect(box.x, box.y, box.w, box.h)) return nullptr;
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
  m *= agg::trans_affine_rotation(t.rotationDeg * 0.017453292f);
  m *= agg::trans_affine_translation(cx, cy);
  m *= parent;
  return m;
}

Status<std::string> paint_one(Pixmap& pm, PainterState& st, const render::DisplayPrimitive& prim,
                              const agg::trans_affine& parent, const Mask* outer);

// Source-over of a premultiplied image onto the pixmap at an integer offset, through a mask.
void composite(Pixmap& pm, const Pixmap& src, int64_t left, int64_t top, const Mask* mask) {
  for (uint32_t sy = 0; sy < src.height; ++sy) {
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
      const double keep = 1.0 - s[3] * m / 255.0;
      for (int k = 0; k < 4; ++k) d[k] = to_byte(s[k] * m + d[k] * keep);
    }
  }
}

uint32_t saturate_u32(double v) {
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v);
}

int64_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Catmull-Rom weights of the four taps around a sample at fraction t past the second tap.
void cubic_weights(double t, double w[4]) {
  const double t2 = t * t, t3 = t2 * t;
  w[0] = -0.5 * t3 + t2 - 0.5 * t;
  w[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
  w[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
  w[3] = 0.5 * t3 - 0.5 * t2;
}

// One premultiplied sample of `pic` at picture coordinates (u, v), pixel centres at halves;
// taps outside the picture take the edge pixel, or wrap around when `repeat` is set. The
// result is clamped so that no colour exceeds its alpha.
void sample_bicubic(const Pixmap& pic, double u, double v, bool repeat, double out[4]) {
  u -= 0.5;
  v -= 0.5;
  const double fu = std::floor(u), fv = std::floor(v);
  double wx[4], wy[4];
  cubic_weights(u - fu, wx);
  cubic_weights(v - fv, wy);
  const int64_t x0 = static_cast<int64_t>(fu) - 1, y0 = static_cast<int64_t>(fv) - 1;
  const int64_t pw = pic.width, ph = pic.height;
  const auto wrap = [&](int64_t i, int64_t n) {
    if (repeat) {
      i %= n;
      return i < 0 ? i + n : i;
    }
    return std::clamp<int64_t>(i, 0, n - 1);
  };
  double acc[4] = {0, 0, 0, 0};
  for (int j = 0; j < 4; ++j) {
    if (wy[j] == 0) continue;
    const int64_t y = wrap(y0 + j, ph);
    double row[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      if (wx[i] == 0) continue;
      const uint8_t* p = pic.pixel(static_cast<uint32_t>(wrap(x0 + i, pw)), static_cast<uint32_t>(y));
      for (int k = 0; k < 4; ++k) row[k] += p[k] * wx[i];
    }
    for (int k = 0; k < 4; ++k) acc[k] += row[k] * wy[j];
  }
  out[3] = std::clamp(acc[3], 0.0, 255.0);
  for (int k = 0; k < 3; ++k) out[k] = std::clamp(acc[k], 0.0, out[3]);
}

}  // namespace

Pixmap raster_resample_picture(const Pixmap& pic, const Affine& inverse_affine, int64_t left, int64_t top,
                               uint32_t width, uint32_t height) {
  const agg::trans_affine inverse(inverse_affine.sx, inverse_affine.shy, inverse_affine.shx, inverse_affine.sy,
                                  inverse_affine.tx, inverse_affine.ty);
  Pixmap out = Pixmap::transparent(width, height);
  if (pic.width == 0 || pic.height == 0 || width == 0 || height == 0) return out;
  // The taps and weights sample_bicubic finds for a coordinate (the weights worked out in double
  // and kept in float), edge pixels standing in past the picture's sides.
  struct Taps {
    uint32_t index[4];
    float weight[4];
  };
  const auto taps_at = [](double u, int64_t n, Taps& t) {
    u -= 0.5;
    const double f = std::floor(u);
    double w[4];
    cubic_weights(u - f, w);
    const int64_t first = static_cast<int64_t>(f) - 1;
    for (int k = 0; k < 4; ++k) {
      t.index[k] = static_cast<uint32_t>(std::clamp<int64_t>(first + k, 0, n - 1));
      t.weight[k] = static_cast<float>(w[k]);
    }
  };
  std::vector<Taps> columns(width), rows(height);
  for (uint32_t i = 0; i < width; ++i) {
    double u = static_cast<double>(left + i) + 0.5, v = static_cast<double>(top) + 0.5;
    inverse.transform(&u, &v);
    taps_at(u, pic.width, columns[i]);
  }
  for (uint32_t j = 0; j < height; ++j) {
    double u = static_cast<double>(left) + 0.5, v = static_cast<double>(top + j) + 0.5;
    inverse.transform(&u, &v);
    taps_at(v, pic.height, rows[j]);
  }
  // The sums run in float, the four channels of a pixel side by side (one SSE register where
  // available; the scalar loops add in the same order, so both give the same bytes). A whole
  // weight of one and zeros elsewhere keep a pixel exactly.
  // Each source row is filtered across once while output rows need it (four slots suffice: an
  // output row reads four source rows at most).
  std::vector<float> filtered[4];
  int64_t filtered_row[4] = {-1, -1, -1, -1};
  const auto across = [&](uint32_t row, const Taps& wanted) -> const std::vector<float>& {
    for (int k = 0; k < 4; ++k) {
      if (filtered_row[k] == row) return filtered[k];
    }
    int slot = 0;
    for (int k = 0; k < 4; ++k) {
      bool needed = false;
      for (int j = 0; j < 4; ++j) needed = needed || (wanted.weight[j] != 0 && filtered_row[k] == wanted.index[j]);
      if (!needed) {
        slot = k;
        break;
      }
    }
    std::vector<float>& line = filtered[slot];
    line.resize(static_cast<size_t>(width) * 4);
    const uint8_t* source = pic.pixel(0, row);
    for (uint32_t i = 0; i < width; ++i) {
      const Taps& t = columns[i];
      float* acc = &line[static_cast<size_t>(i) * 4];
#ifdef __SSE2__
      const __m128i zero = _mm_setzero_si128();
      __m128 sum = _mm_setzero_ps();
      for (int k = 0; k < 4; ++k) {
        int32_t bytes;
        std::memcpy(&bytes, source + static_cast<size_t>(t.index[k]) * 4, 4);
        const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(t.weight[k])));
      }
      _mm_storeu_ps(acc, sum);
#else
      for (int c = 0; c < 4; ++c) acc[c] = 0.0f;
      for (int k = 0; k < 4; ++k) {
        const uint8_t* p = source + static_cast<size_t>(t.index[k]) * 4;
        for (int c = 0; c < 4; ++c) acc[c] = acc[c] + static_cast<float>(p[c]) * t.weight[k];
      }
#endif
    }
    filtered_row[slot] = row;
    return line;
  };
  for (uint32_t j = 0; j < height; ++j) {
    const Taps& t = rows[j];
    const float* parts[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int k = 0; k < 4; ++k) {
      if (t.weight[k] != 0) parts[k] = across(t.index[k], t).data();
    }
    uint8_t* d = out.pixel(0, j);
    for (uint32_t i = 0; i < width; ++i, d += 4) {
      const size_t at = static_cast<size_t>(i) * 4;
#ifdef __SSE2__
      __m128 sum = _mm_setzero_ps();
      for (int k = 0; k < 4; ++k) {
        if (parts[k]) sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(parts[k] + at), _mm_set1_ps(t.weight[k])));
      }
      // Alpha within 0..255 and each colour within 0..alpha, rounded half up.
      sum = _mm_max_ps(sum, _mm_setzero_ps());
      const __m128 alpha = _mm_min_ps(_mm_shuffle_ps(sum, sum, _MM_SHUFFLE(3, 3, 3, 3)), _mm_set1_ps(255.0f));
      sum = _mm_add_ps(_mm_min_ps(sum, alpha), _mm_set1_ps(0.5f));
      const __m128i ints = _mm_cvttps_epi32(sum);
      const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(ints, ints), _mm_setzero_si128());
      const int32_t bytes = _mm_cvtsi128_si32(packed);
      std::memcpy(d, &bytes, 4);
#else
      float acc[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        if (!parts[k]) continue;
        for (int c = 0; c < 4; ++c) acc[c] = acc[c] + parts[k][at + c] * t.weight[k];
      }
      const float a = std::min(std::max(acc[3], 0.0f), 255.0f);
      d[3] = static_cast<uint8_t>(a + 0.5f);
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::min(std::max(acc[c], 0.0f), a) + 0.5f);
#endif
    }
  }
  return out;
}

namespace {

// A premultiplied picture drawn under `placement` (picture pixels to device pixels) with
// bicubic filtering, source-over, through an optional mask. Under a placement without rotation
// or skew the picture is resampled once for the device pixels it covers (and kept in `cache`
// under `key` when both are given, so that later renders at the same size reuse it); otherwise
// each covered pixel is sampled on its own.
void draw_picture(Pixmap& pm, const Pixmap& pic, const agg::trans_affine& placement, const Mask* mask,
                  PictureCache* cache = nullptr, const PictureKey* key = nullptr) {
  if (!transform_finite(placement) || std::fabs(placement.determinant()) < 1e-12) return;
  if (pic.width == 0 || pic.height == 0) return;
  agg::trans_affine inverse = placement;
  inverse.invert();
  agg::path_storage rect = rect_path(0, 0, static_cast<float>(pic.width), static_cast<float>(pic.height));
  agg::conv_transform<agg::path_storage, const agg::trans_affine> device(rect, placement);
  const auto sample_one = [&](uint32_t x, uint32_t y, double coverage) {
    double u = x + 0.5, v = y + 0.5;
    inverse.transform(&u, &v);
    double px[4];
    sample_bicubic(pic, u, v, false, px);
    uint8_t* d = pm.pixel(x, y);
    const double keep = 1.0 - px[3] * coverage / 255.0;
    for (int k = 0; k < 4; ++k) d[k] = to_byte(px[k] * coverage + d[k] * keep);
  };
  if (placement.shx != 0 || placement.shy != 0 || inverse.shx != 0 || inverse.shy != 0) {
    sweep_masked(pm, device, false, mask, sample_one);
    return;
  }
  // The device pixels the picture touches, within the pixmap.
  double x0 = 0, y0 = 0, x1 = pic.width, y1 = pic.height;
  placement.transform(&x0, &y0);
  placement.transform(&x1, &y1);
  const double left_d = std::max(std::floor(std::min(x0, x1)), 0.0);
  const double top_d = std::max(std::floor(std::min(y0, y1)), 0.0);
  const double right_d = std::min(std::ceil(std::max(x0, x1)), static_cast<double>(pm.width));
  const double bottom_d = std::min(std::ceil(std::max(y0, y1)), static_cast<double>(pm.height));
  if (!(left_d < right_d) || !(top_d < bottom_d)) return;
  const int64_t left = static_cast<int64_t>(left_d), top = static_cast<int64_t>(top_d);
  const uint32_t width = static_cast<uint32_t>(right_d - left_d), height = static_cast<uint32_t>(bottom_d - top_d);
  ResampleKey rk;
  std::shared_ptr<const Pixmap> samples;
  if (cache && key) {
    rk.picture = *key;
    const double coefficients[6] = {placement.sx, placement.shy, placement.shx,
                                    placement.sy, placement.tx,  placement.ty};
    for (int k = 0; k < 6; ++k) rk.placement[k] = std::bit_cast<uint64_t>(coefficients[k]);
    rk.left = left;
    rk.top = top;
    rk.width = width;
    rk.height = height;
    samples = cache->find_resample(rk);
  }
  if (!samples) {
    const Affine inv{inverse.sx, inverse.shy, inverse.shx, inverse.sy, inverse.tx, inverse.ty};
    samples = std::make_shared<const Pixmap>(raster_resample_picture(pic, inv, left, top, width, height));
    if (cache && key) cache->insert_resample(rk, samples);
  }
  sweep_masked(pm, device, false, mask, [&](uint32_t x, uint32_t y, double coverage) {
    if (x < left || y < top || x - left >= width || y - top >= height) return sample_one(x, y, coverage);
    const uint8_t* s = samples->pixel(static_cast<uint32_t>(x - left), static_cast<uint32_t>(y - top));
    if (s[3] == 0 && s[0] == 0 && s[1] == 0 && s[2] == 0) return;
    uint8_t* d = pm.pixel(x, y);
    if (coverage == 1.0 && s[3] == 255) {
      std::memcpy(d, s, 4);  // what the blend below gives when nothing of the pixel is kept
      return;
    }
    const double keep = 1.0 - s[3] * coverage / 255.0;
    for (int k = 0; k < 4; ++k) d[k] = to_byte(s[k] * coverage + d[k] * keep);
  });
}

struct ShadowLayerPath {
  agg::path_storage path;
  const render::DisplayStroke* stroke = nullptr;
  bool fill = false;
};

// What casts a shadow: the primitive's box, outline and stroke, and what it fills with — a
// shape's paint, or a picture's pixels under their placement.
struct ShadowCaster {
  const render::PrimitiveBox* box = nullptr;
  const agg::path_storage* outline = nullptr;
  const render::DisplayStroke* stroke = nullptr;
  const render::DisplayPaint* fill = nullptr;  // shapes
  const Pixmap* picture = nullptr;             // pictures, with their placement in slide pixels
  agg::trans_affine placement;
  bool picture_clipped = false;  // cropped or with an outline of its own
};

// Paints a primitive's shadow: its layers' coverage under the shadow's offset and scale,
// coloured, blurred and composited under the primitive.
Status<std::string> paint_shadow(Pixmap& pm, PainterState& st, const render::DisplayShadow& shadow,
                                 const ShadowCaster& caster, const agg::trans_affine& mtx, const Mask* mask) {
  auto color = parse_color(shadow.color);
  if (!color) return err(std::move(color.error()));
  const auto& b = *caster.box;
  std::vector<ShadowLayerPath> layers;
  if (shadow.paths.empty()) {
    layers.push_back(ShadowLayerPath{*caster.outline, caster.stroke, true});
  } else {
    for (const auto& layer : shadow.paths) {
      auto path = path_from_commands(layer.path, b.x, b.y, b.w, b.h);
      if (!path) continue;
      layers.push_back(ShadowLayerPath{std::move(*path), layer.stroke ? &*layer.stroke : nullptr, layer.fill});
    }
  }
  const bool fills = caster.fill != nullptr || caster.picture != nullptr;
  const bool paints = std::any_of(layers.begin(), layers.end(),
                                  [&](const ShadowLayerPath& l) { return (l.fill && fills) || l.stroke; });
  if (color->a == 0 || !paints) return Unit{};
  const double s = st.scale;
  agg::trans_affine P = mtx;
  P *= agg::trans_affine_scaling(shadow.scaleX, shadow.scaleY);
  P *= agg::trans_affine_translation(s * shadow.dx, s * shadow.dy);

  double bl = std::numeric_limits<double>::infinity(), bt = bl, br = -bl, bb = -bl;
  bool any = false;
  for (auto& layer : layers) {
    agg::conv_curve<agg::path_storage> curve(layer.path);
    agg::conv_transform<agg::conv_curve<agg::path_storage>, const agg::trans_affine> t(curve, P);
    double l = bl, tp = bl, r = -bl, bo = -bl, vx = 0, vy = 0;
    bool valid = true, some = false;
    unsigned cmd = 0;
    t.rewind(0);
    while (!agg::is_stop(cmd = t.vertex(&vx, &vy))) {
      if (!agg::is_vertex(cmd)) continue;
      if (!std::isfinite(vx) || !std::isfinite(vy)) valid = false;
      some = true;
      l = std::min(l, vx), r = std::max(r, vx), tp = std::min(tp, vy), bo = std::max(bo, vy);
    }
    if (!valid || !some) continue;
    any = true;
    bl = std::min(bl, l), br = std::max(br, r), bt = std::min(bt, tp), bb = std::max(bb, bo);
  }
  if (!any || !valid_rect(static_cast<float>(bl), static_cast<float>(bt), static_cast<float>(br - bl),
                          static_cast<float>(bb - bt))) {
    return Unit{};
  }
  double widest = 0;
  for (const auto& layer : layers) {
    if (layer.stroke && !std::isnan(layer.stroke->width)) widest = std::max(widest, static_cast<double>(layer.stroke->width));
  }
  double grow = std::max(std::fabs(shadow.scaleX), std::fabs(shadow.scaleY));
  if (std::isnan(grow)) grow = std::fabs(shadow.scaleX);
  const double pad_s = 2 * grow * widest * s;
  const double blur = s * shadow.blur * 0.5;
  const uint32_t r = (!(blur > 0.5) || !std::isfinite(blur)) ? 0 : static_cast<uint32_t>(std::min(std::round(blur), 128.0));
  const double p = 3.0 * r + 1;
  auto keep_max = [](double v, double lim) { return v < lim ? lim : v; };
  auto keep_min = [](double v, double lim) { return v > lim ? lim : v; };
  const double left = keep_max(std::floor(bl - p - pad_s), -p);
  const double top = keep_max(std::floor(bt - p - pad_s), -p);
  const double right = keep_min(std::ceil(br + p + pad_s), pm.width + p);
  const double bottom = keep_min(std::ceil(bb + p + pad_s), pm.height + p);
  if (!(left < right) || !(top < bottom)) return Unit{};
  const uint32_t w = saturate_u32(right - left), h = saturate_u32(bottom - top);
  st.shadow_pixels_used += static_cast<uint64_t>(w) * h;
  if (st.shadow_pixels_used > st.shadow_pixel_budget) {
    return err("shadows cover more than " + std::to_string(st.shadow_pixel_budget) + "px on one slide");
  }
  if (w == 0 || h == 0) return Unit{};
  Pixmap layer_pm = Pixmap::transparent(w, h);
  agg::trans_affine D = P;
  D *= agg::trans_affine_translation(-left, -top);
  for (auto& layer : layers) {
    if (layer.fill && caster.fill) {
      auto paint = make_paint(*caster.fill, b.x, b.y, b.w, b.h, D);
      if (!paint) return err(std::move(paint.error()));
      fill_path(layer_pm, layer.path, false, *paint, D, nullptr);
    }
    if (layer.fill && caster.picture) {
      agg::trans_affine at = caster.placement;
      at *= D;
      if (caster.picture_clipped || !shadow.paths.empty()) {
        // The silhouette is cut to the layer's path.
        const Pixmap bounds{w, h, {}};
        MaskRef silhouette = clip_mask(bounds, layer.path, D, nullptr);
        if (silhouette) draw_picture(layer_pm, *caster.picture, at, silhouette.get());
      } else {
        draw_picture(layer_pm, *caster.picture, at, nullptr);
      }
    }
    if (layer.stroke) {
      if (auto drawn = stroke_path(layer_pm, layer.path, *layer.stroke, b, D, nullptr); !drawn) return drawn;
    }
  }
  const auto channel = [](float c) {
    return static_cast<uint32_t>(std::clamp(std::round(static_cast<double>(c) * 255.0), 0.0, 255.0));
  };
  const uint32_t R = channel(color->r), G = channel(color->g), B = channel(color->b);
  for (size_t i = 0; i < layer_pm.data.size(); i += 4) {
    const uint32_t a = static_cast<uint32_t>(std::clamp(std::round(layer_pm.data[i + 3] * static_cast<double>(color->a)), 0.0, 255.0));
    uint8_t* px = layer_pm.data.data() + i;
    if (a == 255) {
      px[0] = static_cast<uint8_t>(R), px[1] = static_cast<uint8_t>(G), px[2] = static_cast<uint8_t>(B), px[3] = 255;
    } else {
      px[0] = div255(R * a), px[1] = div255(G * a), px[2] = div255(B * a), px[3] = static_cast<uint8_t>(a);
    }
  }
  shadow_box_blur(layer_pm, r);
  composite(pm, layer_pm, saturate_i32(left), saturate_i32(top), mask);
  return Unit{};
}

bool same_transform(const double a[6], const agg::trans_affine& m) {
  return a[0] == m.sx && a[1] == m.shy && a[2] == m.shx && a[3] == m.sy && a[4] == m.tx && a[5] == m.ty;
}

// The clip mask of a shape's clip outline: the cached one when the outline, box and transform
// match and there is no outer mask; otherwise built (and cached when there is no outer mask).
MaskRef shape_clip(Pixmap& pm, PainterState& st, const render::DisplayPath& clip, const render::PrimitiveBox& b,
                   const agg::trans_affine& mtx, const Mask* outer) {
  ClipMaskCache& cache = st.clip_cache;
  if (!outer && cache.mask && cache.x == b.x && cache.y == b.y && cache.w == b.w && cache.h == b.h &&
      same_transform(cache.transform, mtx) && cache.commands == clip) {
    return cache.mask;
  }
  auto clip_path = path_from_commands(clip, b.x, b.y, b.w, b.h);
  if (!clip_path) return nullptr;
  MaskRef mask = clip_mask(pm, *clip_path, mtx, outer);
  if (mask && !outer) {
    cache.commands = clip;
    cache.x = b.x, cache.y = b.y, cache.w = b.w, cache.h = b.h;
    const double m[6] = {mtx.sx, mtx.shy, mtx.shx, mtx.sy, mtx.tx, mtx.ty};
    std::copy(m, m + 6, cache.transform);
    cache.mask = mask;
    ++cache.built;
  }
  return mask;
}

Status<std::string> paint_shape(Pixmap& pm, PainterState& st, const render::ShapePrimitive& s,
                                const agg::trans_affine& mtx, const Mask* outer) {
  const auto& b = s.box;
  auto path = path_from_commands(s.path, b.x, b.y, b.w, b.h);
  if (!path) return Unit{};
  MaskRef clip;
  const Mask* mask = outer;
  if (s.clip) {
    clip = shape_clip(pm, st, *s.clip, b, mtx, outer);
    if (!clip) return Unit{};
    mask = clip.get();
  }
  if (s.shadow) {
    ShadowCaster caster;
    caster.box = &b;
    caster.outline = &*path;
    caster.stroke = s.stroke ? &*s.stroke : nullptr;
    caster.fill = s.fill ? &*s.fill : nullptr;
    if (auto painted = paint_shadow(pm, st, *s.shadow, caster, mtx, mask); !painted) return painted;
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

std::optional<std::span<const uint8_t>> media_bytes(const PainterState& st, const std::string& asset) {
  if (st.pending_media) {
    if (auto it = st.pending_media->find(asset); it != st.pending_media->end()) {
      return std::span<const uint8_t>(it->second);
    }
  }
  if (!st.media) return std::nullopt;
  for (const auto& part : *st.media) {
    if (part.partPath == asset) return std::span<const uint8_t>(part.bytes);
  }
  return std::nullopt;
}

int32_t round_saturate_i32(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? 0 : (v > 0 ? INT32_MAX : INT32_MIN);
  return static_cast<int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

}  // namespace

std::optional<Pixmap> raster_tile_picture(const Pixmap& picture, float natural_w, float natural_h,
                                          const render::DisplayCrop& crop, float x, float y, float x1, float y1,
                                          float scale, float tile_sx, float tile_sy) {
  const float W = x1 - x, H = y1 - y;
  for (float v : {natural_w, natural_h, W, H, scale, tile_sx, tile_sy}) {
    if (!std::isfinite(v) || !(v > 0)) return std::nullopt;
  }
  const int64_t pw = picture.width, ph = picture.height;
  if (pw == 0 || ph == 0) return std::nullopt;
  int64_t cl = 0, ct = 0, cr = 0, cb = 0;
  if (crop.left != 0 || crop.top != 0 || crop.right != 0 || crop.bottom != 0) {
    const auto frac = [](float f) { return std::isfinite(f) ? std::clamp(static_cast<double>(f), 0.0, 1.0) : 0.0; };
    cl = round_saturate_i32(frac(crop.left) * pw);
    ct = round_saturate_i32(frac(crop.top) * ph);
    cr = round_saturate_i32(frac(crop.right) * pw);
    cb = round_saturate_i32(frac(crop.bottom) * ph);
  }
  const int64_t sw = pw - cr - cl, sh = ph - cb - ct;
  if (sw <= 0 || sh <= 0) return std::nullopt;
  Pixmap cropped;
  if (sw != pw || sh != ph) {
    cropped = Pixmap::transparent(static_cast<uint32_t>(sw), static_cast<uint32_t>(sh));
    for (int64_t row = 0; row < sh; ++row) {
      std::copy_n(picture.pixel(static_cast<uint32_t>(cl), static_cast<uint32_t>(ct + row)), sw * 4,
                  cropped.pixel(0, static_cast<uint32_t>(row)));
    }
  }
  const Pixmap& source = (sw != pw || sh != ph) ? cropped : picture;
  double B = std::sqrt(static_cast<double>(kMaxTilePixels) / (static_cast<double>(W) * H));
  B = std::isnan(B) ? scale : std::min(static_cast<double>(scale), B);
  const double tw_d = std::max(std::ceil(W * B), 1.0), th_d = std::max(std::ceil(H * B), 1.0);
  if (!(tw_d * th_d <= static_cast<double>(kMaxTilePixels) + tw_d + th_d + 1) || tw_d > 1e9 || th_d > 1e9) {
    return std::nullopt;
  }
  const uint32_t tw = static_cast<uint32_t>(tw_d), th = static_cast<uint32_t>(th_d);
  // One repeat of the source covers (natural size x tile scale x B) tile pixels, whatever part
  // of the picture the crop keeps.
  const double rx = natural_w * static_cast<double>(tile_sx) * B / pw;
  const double ry = natural_h * static_cast<double>(tile_sy) * B / ph;
  if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry)) return std::nullopt;
  Pixmap tile = Pixmap::transparent(tw, th);
  // The scale is the same everywhere, so the filter is separable: every tile column has fixed
  // taps and weights, and each source row is filtered horizontally once while rows need it.
  struct Taps {
    uint32_t index[4];
    double weight[4];
  };
  const auto taps_for = [](uint32_t out, double ratio, int64_t n) {
    std::vector<Taps> taps(out);
    for (uint32_t i = 0; i < out; ++i) {
      const double u = (i + 0.5) / ratio - 0.5;
      const double f = std::floor(u);
      cubic_weights(u - f, taps[i].weight);
      const int64_t first = static_cast<int64_t>(f) - 1;
      for (int k = 0; k < 4; ++k) {
        int64_t at = (first + k) % n;
        taps[i].index[k] = static_cast<uint32_t>(at < 0 ? at + n : at);
      }
    }
    return taps;
  };
  const std::vector<Taps> columns = taps_for(tw, rx, sw), rows = taps_for(th, ry, sh);
  std::vector<double> filtered[4];
  int64_t filtered_row[4] = {-1, -1, -1, -1};
  // Slots already handed out for the current tile row stay; of the others, the one whose row
  // lies furthest from the wanted row is refilled.
  const auto horizontal = [&](uint32_t row, bool (&pinned)[4]) -> const std::vector<double>& {
    for (int k = 0; k < 4; ++k) {
      if (filtered_row[k] == row) {
        pinned[k] = true;
        return filtered[k];
      }
    }
    int slot = -1;
    for (int k = 0; k < 4; ++k) {
      if (pinned[k]) continue;
      if (slot < 0 || filtered_row[k] < 0 ||
          (filtered_row[slot] >= 0 && std::llabs(filtered_row[k] - row) > std::llabs(filtered_row[slot] - row))) {
        slot = k;
        if (filtered_row[k] < 0) break;
      }
    }
    pinned[slot] = true;
    std::vector<double>& out = filtered[slot];
    out.assign(static_cast<size_t>(tw) * 4, 0.0);
    for (uint32_t tx = 0; tx < tw; ++tx) {
      for (int i = 0; i < 4; ++i) {
        const uint8_t* p = source.pixel(columns[tx].index[i], row);
        const double w = columns[tx].weight[i];
        for (int c = 0; c < 4; ++c) out[tx * 4 + c] += p[c] * w;
      }
    }
    filtered_row[slot] = row;
    return out;
  };
  for (uint32_t ty = 0; ty < th; ++ty) {
    const std::vector<double>* parts[4];
    bool pinned[4] = {false, false, false, false};
    for (int j = 0; j < 4; ++j) parts[j] = &horizontal(rows[ty].index[j], pinned);
    uint8_t* d = tile.pixel(0, ty);
    for (uint32_t tx = 0; tx < tw; ++tx, d += 4) {
      double px[4] = {0, 0, 0, 0};
      for (int j = 0; j < 4; ++j) {
        const double w = rows[ty].weight[j];
        for (int c = 0; c < 4; ++c) px[c] += (*parts[j])[tx * 4 + c] * w;
      }
      const double a = std::clamp(px[3], 0.0, 255.0);
      d[3] = to_byte(a);
      for (int c = 0; c < 3; ++c) d[c] = to_byte(std::clamp(px[c], 0.0, a));
    }
  }
  return tile;
}

namespace {

Status<std::string> paint_image(Pixmap& pm, PainterState& st, const render::ImagePrimitive& img,
                                const agg::trans_affine& mtx, const Mask* outer) {
  const auto& b = img.box;
  if (!valid_rect(b.x, b.y, b.w, b.h)) return Unit{};
  const float x1 = b.x + b.w, y1 = b.y + b.h;
  agg::path_storage outline;
  if (img.path) {
    auto path = path_from_commands(*img.path, b.x, b.y, b.w, b.h);
    if (!path) return Unit{};
    outline = std::move(*path);
  } else {
    outline = rect_path(b.x, b.y, b.w, b.h);
  }
  const auto& crop = img.crop;
  const float vw = 1 - crop.left - crop.right, vh = 1 - crop.top - crop.bottom;
  const bool cropped = crop.left != 0 || crop.top != 0 || crop.right != 0 || crop.bottom != 0;
  MaskRef clip;
  bool draw_pixels = true;
  if ((cropped && vw > 0 && vh > 0) || (!cropped && img.path)) {
    clip = clip_mask(pm, outline, mtx, outer);
    if (!clip) return Unit{};
  } else if (cropped) {
    draw_pixels = false;
  }
  std::shared_ptr<const PreparedPicture> picture;
  PictureKey key;
  if (draw_pixels) {
    if (img.assetId) {
      if (auto bytes = media_bytes(st, *img.assetId)) {
        picture = obtain_picture(st.pictures, *img.assetId, *bytes, img.effects, &key);
      }
    }
    if (!picture) ++st.skipped_pictures;
  }
  // The pixels to draw and their placement from pixmap pixels to slide pixels.
  const Pixmap* pixels = nullptr;
  std::optional<Pixmap> tile;
  agg::trans_affine placement;
  if (picture) {
    if (img.tile) {
      tile = raster_tile_picture(picture->pixels, picture->natural_width, picture->natural_height, crop, b.x, b.y, x1,
                                 y1, st.scale, img.tile->scaleX, img.tile->scaleY);
    }
    if (tile) {
      pixels = &*tile;
      placement = agg::trans_affine_scaling((x1 - b.x) / static_cast<double>(tile->width),
                                            (y1 - b.y) / static_cast<double>(tile->height));
      placement *= agg::trans_affine_translation(b.x, b.y);
    } else {
      pixels = &picture->pixels;
      const double pw = pixels->width, ph = pixels->height;
      placement = agg::trans_affine_scaling((x1 - b.x) / (pw * vw), (y1 - b.y) / (ph * vh));
      placement *= agg::trans_affine_translation(b.x - crop.left * (x1 - b.x) / vw, b.y - crop.top * (y1 - b.y) / vh);
    }
  }
  if (img.shadow) {
    ShadowCaster caster;
    caster.box = &b;
    caster.outline = &outline;
    caster.stroke = img.stroke ? &*img.stroke : nullptr;
    caster.picture = pixels;
    caster.placement = placement;
    caster.picture_clipped = clip != nullptr;
    if (auto painted = paint_shadow(pm, st, *img.shadow, caster, mtx, outer); !painted) return painted;
  }
  if (pixels) {
    agg::trans_affine device = placement;
    device *= mtx;
    // Tiles are made for this render alone; the picture's own pixels resample through the cache.
    draw_picture(pm, *pixels, device, clip ? clip.get() : outer, tile ? nullptr : st.pictures.cache,
                 tile ? nullptr : &key);
  }
  if (img.stroke) {
    if (auto drawn = stroke_path(pm, outline, *img.stroke, b, mtx, outer); !drawn) return drawn;
  }
  return Unit{};
}

Status<std::string> paint_text_box(Pixmap& pm, PainterState& st, const render::TextBoxPrimitive& t,
                                   const agg::trans_affine& mtx, const Mask* outer) {
  if (t.lines.empty()) return Unit{};
  MaskRef clip;
  const Mask* mask = outer;
  if (!t.overflow) {
    clip = clip_to_box(pm, t.box, mtx, outer);
    if (!clip) return Unit{};
    mask = clip.get();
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
        if (!drawn) {
          st.font_failed = true;
          return drawn;
        }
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
    if (!drawn) {
      st.font_failed = true;
      return drawn;
    }
  }
  return Unit{};
}

Status<std::string> paint_group(Pixmap& pm, PainterState& st, const render::GroupPrimitive& g,
                                const agg::trans_affine& mtx, const Mask* outer) {
  MaskRef clip = clip_to_box(pm, g.box, mtx, outer);
  if (!clip) return Unit{};
  for (const auto& child : g.primitives) {
    if (auto s = paint_one(pm, st, child, mtx, clip.get()); !s) return s;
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
          return paint_shape(pm, st, p, mtx, outer);
        } else if constexpr (std::is_same_v<P, render::ImagePrimitive>) {
          return paint_image(pm, st, p, mtx, outer);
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
