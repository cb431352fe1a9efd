// The painter's first stage, shared by the others: paints (solid colours and gradients), the
// scanline sweep that hands each covered pixel to a visitor, source-over blending of straight
// colours and premultiplied pixels, and the slide-pixel paths, fills and strokes built on them.
// Internal to the painter: the stage files include it, nothing outside src/raster does.
#pragma once

#include <agg_conv_curve.h>
#include <agg_path_storage.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>
#include <agg_trans_affine.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "raster/color.h"
#include "raster/painter.h"

namespace qp::raster::painting {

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

inline agg::trans_affine to_agg(const Affine& a) { return agg::trans_affine(a.sx, a.shy, a.shx, a.sy, a.tx, a.ty); }

inline uint8_t to_byte(double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); }

// Source-over of a straight colour at `coverage` (0..1) onto a premultiplied pixel.
inline void blend(uint8_t* px, const ColorF& c, double coverage) {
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
                                                    float bh);

agg::path_storage rect_path(float x, float y, float w, float h);

bool valid_rect(float x, float y, float w, float h);

bool transform_finite(const agg::trans_affine& m);

Result<Paint, std::string> solid_paint(std::string_view color);

// The paint of a display-list fill over the box: a colour, or a gradient spanning the box.
Result<Paint, std::string> make_paint(const render::DisplayPaint& fill, float bx, float by, float bw, float bh,
                                      const agg::trans_affine& mtx);

// Strokes a slide-pixel path: width, dashes and joins in slide pixels, scaled by the transform.
Status<std::string> stroke_path(Pixmap& pm, agg::path_storage& path, const render::DisplayStroke& stroke,
                                const render::PrimitiveBox& box, const agg::trans_affine& mtx, const Mask* mask);

void fill_path(Pixmap& pm, agg::path_storage& path, bool even_odd, const Paint& paint, const agg::trans_affine& mtx,
               const Mask* mask);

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

text::Transform2D to_text(const agg::trans_affine& m);

// The primitive's own transform: flips, then the clockwise rotation, about the box centre,
// followed by the parent's transform.
agg::trans_affine primitive_transform(const render::PrimitiveBox& box, const agg::trans_affine& parent);

// Source-over of a premultiplied image onto the pixmap at an integer offset, through a mask.
void composite(Pixmap& pm, const Pixmap& src, int64_t left, int64_t top, const Mask* mask);

uint32_t saturate_u32(double v);

int64_t saturate_i32(double v);

}  // namespace qp::raster::painting
