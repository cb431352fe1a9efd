/*
 * Composites the paths of a render tree, in tree order, onto a premultiplied RGBA8 surface. Path
 * data is flattened, optionally dashed and stroked in user space, moved to device space and then
 * swept into pixel coverage, which either blends a paint or adds to a clip mask. A group that
 * needs a layer is drawn by the same recursion onto a transparent surface of its own, then merged
 * into its parent pixel by pixel with its opacity, mask and blend mode. Parent and layer share one
 * device coordinate system, so a pixel has the same x and y in both. The recursion keeps no state
 * but the device transform; surfaces are passed down as arguments.
 */
#include "raster/svg/renderer.h"

#include <agg_conv_curve.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_gamma_functions.h>
#include <agg_path_storage.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "svg/outline.h"

namespace qp::raster::svg {

// The SVG document: its markup, styles and render tree.
using namespace qp::svg;

namespace {

// A premultiplied RGBA8 surface covering device pixels [x0, x0 + w) x [y0, y0 + h).
struct Surface {
  int x0 = 0, y0 = 0, w = 0, h = 0;
  // Points into `owned` for a layer and into the caller's pixmap for the root surface, so the
  // pixmap must outlive the drawing.
  uint8_t* data = nullptr;
  std::vector<uint8_t> owned;
  // Takes device coordinates and checks no bounds; callers stay inside the surface. With x0 = 10,
  // y0 = 20 and w = 5, pixel (12, 21) is at byte (1 * 5 + 2) * 4 = 28.
  uint8_t* at(int x, int y) { return data + (static_cast<size_t>(y - y0) * w + (x - x0)) * 4; }
};

struct PremulColor {
  float r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0..1
};

PremulColor premul(const RtStop& s, double opacity) {
  float a = static_cast<float>(std::clamp(s.a * opacity, 0.0, 1.0));
  return {s.r * a, s.g * a, s.b * a, a};
}

// Adding 0.5 makes the truncating cast round to nearest, so 0.5 becomes 128. The clamp comes first
// because casting an out-of-range double to a byte is undefined.
uint8_t byte(double v) { return static_cast<uint8_t>(std::clamp(v * 255.0 + 0.5, 0.0, 255.0)); }

// Gives the premultiplied colour of a paint at a device point. The constructor does the work that
// is the same for the whole shape, so `at` only evaluates one pixel. It keeps a reference to the
// paint, which must outlive it.
class PaintSource {
 public:
  PaintSource(const RtPaint& paint, const SvgMatrix& user_to_device) : paint_(paint) {
    if (paint.kind == RtPaint::Kind::Color) {
      solid_ = premul(paint.color, paint.opacity);
      return;
    }
    const RtGradient& g = *paint.gradient;
    SvgMatrix m = svg_multiply(user_to_device, g.transform);
    double det = m.a * m.d - m.b * m.c;
    // A singular transform has no inverse to take pixels back to gradient space, so the whole
    // shape gets the last stop's colour. This needs at least one stop.
    if (det == 0 || !std::isfinite(det)) {
      degenerate_ = true;
      solid_ = premul(g.stops.back(), paint.opacity);
      return;
    }
    // The inverse of the affine matrix, from device to gradient space. For scale 2 and shift e =
    // 10, det is 4 and the inverse has a = 0.5 and e = -5, so device x = 30 goes back to 10.
    inv_ = {m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det, (m.b * m.e - m.a * m.f) / det};
    for (const RtStop& s : g.stops) stops_.push_back(premul(s, paint.opacity));
    if (g.radial) {
      // The focal point stays inside the end circle.
      fx_ = g.fx;
      fy_ = g.fy;
      double dx = fx_ - g.cx, dy = fy_ - g.cy;
      double dist = std::hypot(dx, dy);
      // With r = 10, a focal point 20 away from the centre moves to 9.99 along the same direction.
      // When fr is 0 this keeps `a` in `at` negative, so the quadratic there has real roots for
      // every point.
      double limit = g.r * 0.999;
      if (dist > limit && dist > 0) {
        fx_ = g.cx + dx * limit / dist;
        fy_ = g.cy + dy * limit / dist;
      }
    }
  }

  // Maps the pixel back to gradient space, finds its position t along the gradient, folds t by the
  // spread method and looks up the stops around it.
  PremulColor at(double px, double py) const {
    if (paint_.kind == RtPaint::Kind::Color || degenerate_) return solid_;
    const RtGradient& g = *paint_.gradient;
    double x = inv_.a * px + inv_.c * py + inv_.e;
    double y = inv_.b * px + inv_.d * py + inv_.f;
    double t;
    if (!g.radial) {
      double dx = g.x2 - g.x1, dy = g.y2 - g.y1;
      double len2 = dx * dx + dy * dy;
      // Projects the point on the gradient vector: from x1 = 0 to x2 = 10, x = 2.5 gives 0.25. A
      // vector of no length would divide by zero and gives 0.
      t = len2 > 0 ? ((x - g.x1) * dx + (y - g.y1) * dy) / len2 : 0;
    } else {
      // Two-point conical: the largest t with |p - c(t)| = r(t), r(t) >= 0.
      double cdx = g.cx - fx_, cdy = g.cy - fy_, dr = g.r - g.fr;
      double pdx = x - fx_, pdy = y - fy_;
      double a = cdx * cdx + cdy * cdy - dr * dr;
      double b = pdx * cdx + pdy * cdy + g.fr * dr;
      double c = pdx * pdx + pdy * pdy - g.fr * g.fr;
      // Solves a*t*t - 2*b*t + c = 0. With `a` near zero the equation is linear and dividing by
      // `a` would blow up, so t is c / (2b).
      if (std::fabs(a) < 1e-12) {
        t = b != 0 ? c / (2 * b) : 0;
      } else {
        double disc = b * b - a * c;
        // No circle of the family passes through such a point; zero makes both roots b / a instead
        // of NaN.
        if (disc < 0) disc = 0;
        double sq = std::sqrt(disc);
        double t1 = (b + sq) / a, t2 = (b - sq) / a;
        // `a` may be negative, so either root can be the larger. For a centred gradient with r =
        // 10 and fr = 0, a point 5 away has a = -100, b = 0 and c = 25, which gives roots -0.5 and
        // 0.5, and t = 0.5.
        t = std::max(t1, t2);
        if (g.fr + t * dr < 0) t = std::min(t1, t2);
      }
    }
    switch (g.spread) {
      case SpreadMethod::Pad: t = std::clamp(t, 0.0, 1.0); break;
      // The floor also wraps negative values upwards: 1.25 becomes 0.25 and -0.25 becomes 0.75.
      case SpreadMethod::Repeat: t = t - std::floor(t); break;
      case SpreadMethod::Reflect: {
        // The pattern has period 2 and is symmetric about 0: 1.25 becomes 0.75 and -0.25 becomes
        // 0.25.
        double m = std::fmod(std::fabs(t), 2.0);
        t = m > 1 ? 2 - m : m;
        break;
      }
    }
    // Only NaN differs from itself. Left alone, it would fail every comparison below and fall
    // through to the last stop.
    if (!(t == t)) t = 0;
    if (t <= g.stops.front().offset) return stops_.front();
    if (t >= g.stops.back().offset) return stops_.back();
    // Takes the first stop at or after t, which relies on offsets that never decrease. With stops
    // at 0 and 0.5, t = 0.2 gives f = 0.4.
    for (size_t i = 1; i < g.stops.size(); ++i) {
      if (t <= g.stops[i].offset) {
        double span = g.stops[i].offset - g.stops[i - 1].offset;
        float f = span > 0 ? static_cast<float>((t - g.stops[i - 1].offset) / span) : 1.f;
        // Colours are interpolated unpremultiplied, then premultiplied.
        const RtStop& a = g.stops[i - 1];
        const RtStop& b = g.stops[i];
        RtStop mixed;
        mixed.r = a.r + (b.r - a.r) * f;
        mixed.g = a.g + (b.g - a.g) * f;
        mixed.b = a.b + (b.b - a.b) * f;
        mixed.a = a.a + (b.a - a.a) * f;
        return premul(mixed, paint_.opacity);
      }
    }
    return stops_.back();
  }

 private:
  const RtPaint& paint_;
  PremulColor solid_;
  bool degenerate_ = false;
  SvgMatrix inv_;
  // The stops premultiplied one by one, used only where t lies at or beyond an end; between stops
  // the mix starts from the unpremultiplied originals.
  std::vector<PremulColor> stops_;
  double fx_ = 0, fy_ = 0;
};

// Rasterises a vertex source that is already in device space and calls `visit(x, y, cover)` for
// covered pixels inside the surface, with cover up to 255. Painting and clip masks both go through
// it.
template <class VertexSource, class Visit>
void sweep(Surface& s, VertexSource& vs, bool even_odd, bool crisp, Visit&& visit) {
  // Clipping in double precision before the fixed-point conversion keeps far-away coordinates
  // from overflowing it.
  agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> ras;
  // Set before the path is added, since edges are clipped as they come in.
  ras.clip_box(s.x0, s.y0, s.x0 + s.w, s.y0 + s.h);
  ras.filling_rule(even_odd ? agg::fill_even_odd : agg::fill_non_zero);
  // Coverage below one half becomes none and the rest becomes full, which leaves hard edges.
  if (crisp) ras.gamma(agg::gamma_threshold(0.5));
  ras.add_path(vs);
  if (!ras.rewind_scanlines()) return;
  agg::scanline_u8 sl;
  sl.reset(ras.min_x(), ras.max_x());
  while (ras.sweep_scanline(sl)) {
    const int y = sl.y();
    // `Surface::at` and the mask index check nothing, so rows and columns outside the surface must
    // be dropped here.
    if (y < s.y0 || y >= s.y0 + s.h) continue;
    unsigned spans = sl.num_spans();
    auto span = sl.begin();
    for (;;) {
      for (int i = 0; i < span->len; ++i) {
        const int x = span->x + i;
        if (x >= s.x0 && x < s.x0 + s.w) visit(x, y, span->covers[i]);
      }
      // Counts down before stepping, so the iterator never moves past the last span.
      if (--spans == 0) break;
      ++span;
    }
  }
}

// Draws source-over, sampling the paint at pixel centres. Coverage scales colour and alpha alike:
// opaque red at cover 128 over opaque white gives k = 0.502, so red stays 255 while green and blue
// fall to 127.
template <class VertexSource>
void fill_source(Surface& s, VertexSource& vs, bool even_odd, bool crisp, const PaintSource& paint) {
  sweep(s, vs, even_odd, crisp, [&](int x, int y, uint8_t cover) {
    PremulColor c = paint.at(x + 0.5, y + 0.5);
    const float k = cover / 255.f;
    uint8_t* px = s.at(x, y);
    const float sa = c.a * k;
    const float keep = 1 - sa;
    px[0] = byte(c.r * k + px[0] / 255.f * keep);
    px[1] = byte(c.g * k + px[1] / 255.f * keep);
    px[2] = byte(c.b * k + px[2] / 255.f * keep);
    px[3] = byte(sa + px[3] / 255.f * keep);
  });
}

// The square root of the area factor, an average of the two axis scales: stretching by 4 and 1
// gives 2. A singular or non-finite matrix gives 1, so that the curve and stroke settings get a
// usable scale.
double matrix_scale(const SvgMatrix& m) {
  double s = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
  return std::isfinite(s) && s > 0 ? s : 1;
}

void draw_fill(Surface& s, const RtPath& p, const SvgMatrix& device) {
  agg::path_storage path = to_agg_path(p.data);
  agg::conv_curve<agg::path_storage> curve(path);
  // Curves are flattened before the transform, so the flattener has to know the enlargement;
  // otherwise a small path scaled up would show its straight segments.
  curve.approximation_scale(matrix_scale(device));
  agg::trans_affine mtx = to_agg(device);
  agg::conv_transform<agg::conv_curve<agg::path_storage>> tr(curve, mtx);
  PaintSource paint(p.fill->paint, device);
  fill_source(s, tr, p.fill->rule == FillRule::EvenOdd, p.rendering != ShapeRendering::GeometricPrecision, paint);
}

// The outline is built in user space and transformed afterwards, so a non-uniform transform also
// distorts the line width: under a horizontal scale of 2, a vertical line of width 1 is 2 pixels
// wide and a horizontal one stays 1.
void draw_stroke(Surface& s, const RtPath& p, const SvgMatrix& device) {
  const RtStroke& stroke = *p.stroke;
  const double scale = matrix_scale(device);
  agg::path_storage path = to_agg_path(p.data);
  agg::conv_curve<agg::path_storage> curve(path);
  curve.approximation_scale(scale);
  agg::trans_affine mtx = to_agg(device);
  PaintSource paint(stroke.paint, device);
  const bool crisp = p.rendering != ShapeRendering::GeometricPrecision;
  if (!stroke.dash.empty()) {
    // Dashing comes before stroking, so that each dash is stroked as a line of its own with its
    // own caps. The converters refer to one another and must all live until the sweep is done.
    agg::conv_dash<agg::conv_curve<agg::path_storage>> dash(curve);
    configure_dasher(dash, stroke);
    agg::conv_stroke<agg::conv_dash<agg::conv_curve<agg::path_storage>>> st(dash);
    configure_stroker(st, stroke, scale);
    agg::conv_transform<decltype(st)> tr(st, mtx);
    fill_source(s, tr, false, crisp, paint);
    return;
  }
  agg::conv_stroke<agg::conv_curve<agg::path_storage>> st(curve);
  configure_stroker(st, stroke, scale);
  agg::conv_transform<decltype(st)> tr(st, mtx);
  // Non-zero filling, whatever the path's own rule: a stroke outline may overlap itself, and
  // even-odd would leave holes there.
  fill_source(s, tr, false, crisp, paint);
}

// --- blending ---------------------------------------------------------------------------

float lum(float r, float g, float b) { return 0.3f * r + 0.59f * g + 0.11f * b; }

// Pulls the channels towards their luminosity until they fit 0..1, keeping that luminosity. The
// extremes are read once, before any change; the lowest negative channel ends at 0 and the highest
// above 1 ends at 1.
void clip_color(float& r, float& g, float& b) {
  float l = lum(r, g, b);
  float n = std::min({r, g, b}), x = std::max({r, g, b});
  if (n < 0) {
    r = l + (r - l) * l / (l - n);
    g = l + (g - l) * l / (l - n);
    b = l + (b - l) * l / (l - n);
  }
  if (x > 1) {
    r = l + (r - l) * (1 - l) / (x - l);
    g = l + (g - l) * (1 - l) / (x - l);
    b = l + (b - l) * (1 - l) / (x - l);
  }
}

void set_lum(float& r, float& g, float& b, float l) {
  float d = l - lum(r, g, b);
  r += d;
  g += d;
  b += d;
  clip_color(r, g, b);
}

float sat(float r, float g, float b) { return std::max({r, g, b}) - std::min({r, g, b}); }

// Sorts pointers rather than values, so the results land in the original channels. (0.2, 0.6, 1.0)
// with s = 0.4 becomes (0, 0.2, 0.4), and a grey becomes all zero. The middle channel is computed
// first because it needs the old minimum and maximum.
void set_sat(float& r, float& g, float& b, float s) {
  float* c[3] = {&r, &g, &b};
  std::sort(c, c + 3, [](float* x, float* y) { return *x < *y; });
  float& mn = *c[0];
  float& md = *c[1];
  float& mx = *c[2];
  if (mx > mn) {
    md = (md - mn) * s / (mx - mn);
    mx = s;
  } else {
    md = mx = 0;
  }
  mn = 0;
}

// One channel of a separable blend mode, with `cb` the backdrop and `cs` the source, both
// unpremultiplied.
float blend_channel(BlendMode mode, float cb, float cs) {
  switch (mode) {
    case BlendMode::Multiply: return cb * cs;
    case BlendMode::Screen: return cb + cs - cb * cs;
    // Overlay is hard light with the layers swapped: cb = 0.25 and cs = 0.8 give 0.8 * 2 * 0.25 =
    // 0.4.
    case BlendMode::Overlay: return blend_channel(BlendMode::HardLight, cs, cb);
    case BlendMode::Darken: return std::min(cb, cs);
    case BlendMode::Lighten: return std::max(cb, cs);
    case BlendMode::ColorDodge:
      // The order decides the corner case: a black backdrop stays black even under a full source.
      // The second test keeps 1 - cs from being zero in the division.
      if (cb == 0) return 0;
      if (cs >= 1) return 1;
      return std::min(1.f, cb / (1 - cs));
    case BlendMode::ColorBurn:
      if (cb >= 1) return 1;
      if (cs <= 0) return 0;
      return 1 - std::min(1.f, (1 - cb) / cs);
    case BlendMode::HardLight:
      return cs <= 0.5f ? cb * 2 * cs : blend_channel(BlendMode::Screen, cb, 2 * cs - 1);
    case BlendMode::SoftLight: {
      if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
      float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
      return cb + (2 * cs - 1) * (d - cb);
    }
    case BlendMode::Difference: return std::fabs(cb - cs);
    case BlendMode::Exclusion: return cb + cs - 2 * cb * cs;
    default: return cs;
  }
}

// Blends one premultiplied source pixel, already scaled by opacity and mask, into the
// premultiplied bytes at `dst`.
void blend_pixel(uint8_t* dst, const float src_in[4], BlendMode mode) {
  const float sa = src_in[3];
  if (sa <= 0) return;
  float d[4] = {dst[0] / 255.f, dst[1] / 255.f, dst[2] / 255.f, dst[3] / 255.f};
  const float da = d[3];
  float out[4];
  // A transparent backdrop has no colour to blend with, and dividing by its alpha below would
  // fail, so plain source-over is used.
  if (mode == BlendMode::Normal || da <= 0) {
    for (int i = 0; i < 4; ++i) out[i] = src_in[i] + d[i] * (1 - sa);
  } else {
    float cs[3] = {src_in[0] / sa, src_in[1] / sa, src_in[2] / sa};
    float cb[3] = {d[0] / da, d[1] / da, d[2] / da};
    float b[3];
    if (mode == BlendMode::Hue || mode == BlendMode::Saturation || mode == BlendMode::Color ||
        mode == BlendMode::Luminosity) {
      float r, g, bl;
      if (mode == BlendMode::Hue) {
        r = cs[0], g = cs[1], bl = cs[2];
        // Saturation goes first: `set_sat` moves the lowest channel to 0 and so changes the
        // luminosity, which `set_lum` then restores.
        set_sat(r, g, bl, sat(cb[0], cb[1], cb[2]));
        set_lum(r, g, bl, lum(cb[0], cb[1], cb[2]));
      } else if (mode == BlendMode::Saturation) {
        r = cb[0], g = cb[1], bl = cb[2];
        set_sat(r, g, bl, sat(cs[0], cs[1], cs[2]));
        set_lum(r, g, bl, lum(cb[0], cb[1], cb[2]));
      } else if (mode == BlendMode::Color) {
        r = cs[0], g = cs[1], bl = cs[2];
        set_lum(r, g, bl, lum(cb[0], cb[1], cb[2]));
      } else {
        r = cb[0], g = cb[1], bl = cb[2];
        set_lum(r, g, bl, lum(cs[0], cs[1], cs[2]));
      }
      b[0] = r, b[1] = g, b[2] = bl;
    } else {
      for (int i = 0; i < 3; ++i) b[i] = blend_channel(mode, cb[i], cs[i]);
    }
    for (int i = 0; i < 3; ++i) {
      // Adds the source where there is no backdrop, the backdrop where there is no source, and the
      // blended colour where both are. Multiply with cs = 0.4, sa = 0.5 over an opaque 0.5 has b =
      // 0.2 and gives 0 + 0.25 + 0.1 = 0.35.
      out[i] = src_in[i] * (1 - da) + d[i] * (1 - sa) + sa * da * std::clamp(b[i], 0.f, 1.f);
    }
    out[3] = sa + da - sa * da;
  }
  for (int i = 0; i < 4; ++i) dst[i] = byte(out[i]);
}

// Device coordinates beyond this are not drawn: flattening a curve costs about the square root of
// its size in device pixels, which stays small below it whatever the path, and no raster comes
// near it.
constexpr double kDeviceExtentLimit = 1048576;

// Whether every point of the path lands within the device extent limit: curves stay within the
// hull of their points, so the device bounds of the points decide.
bool drawable(const RtPath& p, const SvgMatrix& device) {
  auto bounds = p.data.bounds();
  if (!bounds || !bounds->valid()) return false;
  auto d = transform_rect(*bounds, device);
  // NaN and infinite edges fail these comparisons too, so such a path is not drawn.
  return d && std::fabs(d->left) < kDeviceExtentLimit && std::fabs(d->right) < kDeviceExtentLimit &&
         std::fabs(d->top) < kDeviceExtentLimit && std::fabs(d->bottom) < kDeviceExtentLimit;
}

class Renderer {
 public:
  explicit Renderer(const SvgMatrix& s) : s_(s) {}

  // Later children paint over earlier ones. No transform is accumulated here, because `path` uses
  // each path's absolute transform.
  void group(const RtGroup& g, Surface& target) {
    for (const RtNode& child : g.children) {
      if (auto* p = std::get_if<RtPath>(&child)) {
        path(*p, target);
      } else if (auto* gp = std::get_if<std::unique_ptr<RtGroup>>(&child)) {
        nested(**gp, target);
      }
    }
  }

 private:
  void path(const RtPath& p, Surface& target) {
    if (!p.visible) return;
    const SvgMatrix dev = svg_multiply(s_, p.abs_transform);
    if (!drawable(p, dev)) return;
    if (p.stroke_first) {
      if (p.stroke) draw_stroke(target, p, dev);
      if (p.fill) draw_fill(target, p, dev);
    } else {
      if (p.fill) draw_fill(target, p, dev);
      if (p.stroke) draw_stroke(target, p, dev);
    }
  }

  void nested(const RtGroup& g, Surface& target) {
    // Opacity, clip and blend mode must act once on the merged children: two overlapping shapes at
    // group opacity 0.5 would otherwise show through each other. A group with none of these draws
    // straight into its parent.
    const bool layer = g.isolate || g.opacity != 1 || g.clip || g.blend != BlendMode::Normal;
    if (!layer) {
      group(g, target);
      return;
    }
    if (g.has_mask || g.has_filters || !g.layer_bounds.valid()) return;
    auto d = transform_rect(g.layer_bounds, s_);
    if (!d) return;
    // The layer's pixel bounds within the target; bounds far outside it (or not numbers) are
    // clamped before they become integers.
    auto within = [](double v, int lo, int hi) {
      // Written as a negation so that NaN also ends at `lo`.
      if (!(v >= lo)) return lo;
      if (v > hi) return hi;
      return static_cast<int>(v);
    };
    // The margins leave room for anti-aliased edges: a left edge at 10.4 starts the layer at 8,
    // and a right edge at 20.2 ends it before 24.
    int l = within(std::floor(d->left) - 2, target.x0, target.x0 + target.w);
    int t = within(std::floor(d->top) - 2, target.y0, target.y0 + target.h);
    int r = within(std::ceil(d->right) + 3, target.x0, target.x0 + target.w);
    int b = within(std::ceil(d->bottom) + 3, target.y0, target.y0 + target.h);
    if (r <= l || b <= t) return;
    Surface layer_surface;
    layer_surface.x0 = l;
    layer_surface.y0 = t;
    layer_surface.w = r - l;
    layer_surface.h = b - t;
    // Starts fully transparent. The clamped bounds keep a layer no larger than its target, but
    // nested layers are all held at once during the recursion.
    layer_surface.owned.assign(static_cast<size_t>(layer_surface.w) * layer_surface.h * 4, 0);
    layer_surface.data = layer_surface.owned.data();
    group(g, layer_surface);
    std::vector<float> mask;
    if (g.clip) mask = clip_mask(*g.clip, g.abs_transform, layer_surface);
    const float opacity = static_cast<float>(std::clamp(g.opacity, 0.0, 1.0));
    for (int y = t; y < b; ++y) {
      for (int x = l; x < r; ++x) {
        uint8_t* src = layer_surface.at(x, y);
        if (src[3] == 0) continue;
        float k = opacity;
        if (g.clip) k *= mask[static_cast<size_t>(y - t) * layer_surface.w + (x - l)];
        if (k <= 0) continue;
        // Scaling all four channels by the same factor keeps the pixel premultiplied.
        float s[4] = {src[0] / 255.f * k, src[1] / 255.f * k, src[2] / 255.f * k, src[3] / 255.f * k};
        blend_pixel(target.at(x, y), s, g.blend);
      }
    }
  }

  // Coverage of the clip path over the layer, 0..1 per pixel.
  std::vector<float> clip_mask(const RtClipPath& clip, const SvgMatrix& group_abs, Surface& layer) {
    std::vector<float> mask(static_cast<size_t>(layer.w) * layer.h, 0.f);
    // Applied from the right: the clip path's own transform first, then that of the group it
    // clips, then the device transform.
    const SvgMatrix base = svg_multiply(svg_multiply(s_, group_abs), clip.transform);
    // An explicit stack; the order of visits does not matter, because the union below gives the
    // same result in any order.
    std::vector<const RtGroup*> walk{&clip.root};
    while (!walk.empty()) {
      const RtGroup* g = walk.back();
      walk.pop_back();
      for (const RtNode& n : g->children) {
        if (auto* sub = std::get_if<std::unique_ptr<RtGroup>>(&n)) {
          walk.push_back(sub->get());
        } else if (auto* p = std::get_if<RtPath>(&n)) {
          if (!p->visible) continue;
          const SvgMatrix dev = svg_multiply(base, p->abs_transform);
          if (!drawable(*p, dev)) continue;
          agg::path_storage path = to_agg_path(p->data);
          agg::conv_curve<agg::path_storage> curve(path);
          curve.approximation_scale(matrix_scale(dev));
          agg::trans_affine mtx = to_agg(dev);
          agg::conv_transform<agg::conv_curve<agg::path_storage>> tr(curve, mtx);
          const bool even_odd = p->fill && p->fill->rule == FillRule::EvenOdd;
          sweep(layer, tr, even_odd, p->rendering != ShapeRendering::GeometricPrecision,
                [&](int x, int y, uint8_t cover) {
                  float& m = mask[static_cast<size_t>(y - layer.y0) * layer.w + (x - layer.x0)];
                  float c = cover / 255.f;
                  // Union of coverages: 0.5 and 0.5 give 0.75, and a full pixel stays full. Only
                  // shape and fill rule count here; paints and strokes are ignored.
                  m = m + c - m * c;
                });
        }
      }
    }
    // A clip path that is itself clipped is intersected by multiplying the two masks. A clip with
    // nothing drawable leaves zeros, which hide the whole layer.
    if (clip.clip) {
      std::vector<float> outer = clip_mask(*clip.clip, group_abs, layer);
      for (size_t i = 0; i < mask.size(); ++i) mask[i] *= outer[i];
    }
    return mask;
  }

  SvgMatrix s_;
};

}  // namespace

// Draws over what the pixmap already holds, without clearing it. Its data must have width * height
// * 4 bytes.
void svg_render_tree(const RtTree& tree, Pixmap& pixmap, const SvgMatrix& transform) {
  Surface surface;
  surface.w = static_cast<int>(pixmap.width);
  surface.h = static_cast<int>(pixmap.height);
  surface.data = pixmap.data.data();
  Renderer renderer(transform);
  renderer.group(tree.root, surface);
}

}  // namespace qp::raster::svg
