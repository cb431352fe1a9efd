#include "svg/estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "svg/limits.h"
#include "svg/counters.h"
#include "svg/outline.h"

namespace qp::svg {
namespace {

constexpr double kSqrt2 = 1.4142135623730951;

int point_count(SegmentVerb v) {
  switch (v) {
    case SegmentVerb::Move:
    case SegmentVerb::Line: return 1;
    case SegmentVerb::Quad: return 2;
    case SegmentVerb::Cubic: return 3;
    case SegmentVerb::Close: return 0;
  }
  return 0;
}

void apply(const SvgMatrix& m, double x, double y, double& ox, double& oy) {
  ox = m.a * x + m.c * y + m.e;
  oy = m.b * x + m.d * y + m.f;
}

double rect_area_within(const SvgRect& r, const SvgMatrix& t, const SvgRect& clip) {
  std::optional<SvgRect> d = transform_rect(r, t);
  SvgRect a = d ? SvgRect{std::max(d->left, clip.left), std::max(d->top, clip.top), std::min(d->right, clip.right),
                          std::min(d->bottom, clip.bottom)}
                : clip;
  return std::max(a.width(), 0.0) * std::max(a.height(), 0.0);
}

double paint_factor(const RtPaint& p, bool& pattern) {
  switch (p.kind) {
    case RtPaint::Kind::Color: return 1;
    case RtPaint::Kind::LinearGradient:
    case RtPaint::Kind::RadialGradient: return 1 + static_cast<double>(p.gradient ? p.gradient->stops.size() : 0) / 8;
    case RtPaint::Kind::Pattern: pattern = true; return 1;
  }
  return 1;
}

double fast_length(double x, double y) {
  double ax = std::fabs(x), ay = std::fabs(y);
  return std::max(ax, ay) + std::min(ax, ay) / 2;
}

class Estimator {
 public:
  Estimator(const RtTree& tree, uint32_t w, uint32_t h, double* allowance)
      : tree_(tree), w_(w), h_(h), allowance_(allowance) {
    s_ = SvgMatrix{static_cast<double>(static_cast<float>(w) / tree.width), 0, 0,
                   static_cast<double>(static_cast<float>(h) / tree.height), 0, 0};
  }

  std::variant<SvgWorkEstimate, SvgRefusal> run() {
    struct Frame {
      const RtGroup* group;
      SvgRect v;
      uint64_t q;
      uint32_t k;
    };
    std::vector<Frame> frames;
    frames.push_back({&tree_.root, SvgRect{0, 0, static_cast<double>(w_), static_cast<double>(h_)}, 0, 0});
    while (!frames.empty()) {
      Frame f = frames.back();
      frames.pop_back();
      for (const RtNode& child : f.group->children) {
        if (++nodes_ > kEstimateNodeLimit) return SvgRefusal::TooCostly;
        if (auto* path = std::get_if<RtPath>(&child)) {
          if (auto r = cost_path(*path, f.v)) return *r;
        } else if (auto* gp = std::get_if<std::unique_ptr<RtGroup>>(&child)) {
          const RtGroup& g = **gp;
          if (g.has_mask || g.has_filters) return SvgRefusal::Unsupported;
          const bool layer = g.isolate || g.opacity != 1 || g.clip || g.blend != BlendMode::Normal;
          if (!layer) {
            frames.push_back({&g, f.v, f.q, f.k});
          } else {
            if (f.k + 1 > kEstimateLayerLimit) return SvgRefusal::TooManyLayers;
            if (!g.layer_bounds.valid()) return SvgRefusal::InternalFailure;
            const double W = w_, H = h_;
            SvgRect region{f.v.left - 2 * W, f.v.top - 2 * H, f.v.left + 3 * W, f.v.top + 3 * H};
            SvgRect rect = region;
            if (auto d = transform_rect(g.layer_bounds, s_)) {
              const double l = std::floor(d->left), t = std::floor(d->top);
              rect = SvgRect{l - 2, t - 2, l + std::ceil(d->right - d->left) + 3, t + std::ceil(d->bottom - d->top) + 3};
              rect = SvgRect{std::clamp(rect.left, region.left, region.right), std::clamp(rect.top, region.top, region.bottom),
                             std::clamp(rect.right, region.left, region.right),
                             std::clamp(rect.bottom, region.top, region.bottom)};
            }
            const double rw = std::max(rect.width(), 0.0), rh = std::max(rect.height(), 0.0);
            const double area = rw * rh;
            if (!(area > 0)) continue;
            if (rw > 8191 || rh > 8191) memory_ = std::numeric_limits<double>::infinity();
            SvgRect within{std::max(rect.left, f.v.left), std::max(rect.top, f.v.top), std::min(rect.right, f.v.right),
                           std::min(rect.bottom, f.v.bottom)};
            coverage_ += std::max(within.width(), 0.0) * std::max(within.height(), 0.0);
            const bool clipped = g.clip != nullptr;
            memory_ += (clipped ? 3 : 1) * area;
            uint64_t q2 = sat_add(f.q, count_of(area * (clipped ? 2 : 1)));
            layer_pixels_ = std::max(layer_pixels_, q2);
            if (clipped) {
              if (g.clip->clip) return SvgRefusal::TooManyLayers;
              const SvgMatrix t2 = svg_multiply(svg_multiply(s_, g.abs_transform), g.clip->transform);
              std::vector<const RtGroup*> walk{&g.clip->root};
              while (!walk.empty()) {
                const RtGroup* cg = walk.back();
                walk.pop_back();
                for (const RtNode& cc : cg->children) {
                  if (++nodes_ > kEstimateNodeLimit) return SvgRefusal::TooCostly;
                  if (auto* sub = std::get_if<std::unique_ptr<RtGroup>>(&cc)) {
                    if ((*sub)->clip) return SvgRefusal::TooManyLayers;
                    walk.push_back(sub->get());
                  } else if (auto* cp = std::get_if<RtPath>(&cc)) {
                    const SvgMatrix pt = svg_multiply(t2, cp->abs_transform);
                    double a = rect_area_within(cp->bbox, pt, rect);
                    coverage_ += a;
                    memory_ += a + 128;
                    edges(cp->data, pt, rect, 0);
                  } else {
                    return SvgRefusal::Unsupported;
                  }
                }
              }
            }
            frames.push_back({&g, rect, q2, f.k + 1});
          }
        } else {
          return SvgRefusal::Unsupported;
        }
        if (gave_up_ || memory_ > kEstimatePeakLimit) return give_up();
      }
    }
    if (coverage_ > 64.0 * w_ * h_) return SvgRefusal::OverBudget;
    SvgWorkEstimate e;
    e.work = sat_add(static_cast<uint64_t>(w_) * h_, layer_pixels_);
    e.peak = item_peak_ > kEstimateItemPeakLimit ? UINT64_MAX : count_of(memory_);
    return e;
  }

 private:
  SvgWorkEstimate give_up() const { return {static_cast<uint64_t>(w_) * h_, UINT64_MAX}; }

  // A refusal, or nothing; sets `gave_up_` for a give-up.
  std::optional<SvgRefusal> cost_path(const RtPath& path, const SvgRect& v) {
    if (!path.visible) return std::nullopt;
    const SvgMatrix t = svg_multiply(s_, path.abs_transform);
    memory_ += 128;
    if (path.fill) {
      bool pattern = false;
      double factor = paint_factor(path.fill->paint, pattern);
      if (pattern) return SvgRefusal::Unsupported;
      double area = rect_area_within(path.bbox, t, v);
      coverage_ += area * factor;
      memory_ += area * factor;
      if (area > 0) edges(path.data, t, v, 0);
    }
    if (!path.stroke) return std::nullopt;
    const RtStroke& stroke = *path.stroke;
    bool pattern = false;
    double factor = paint_factor(stroke.paint, pattern);
    if (pattern) return SvgRefusal::Unsupported;
    double area = rect_area_within(path.stroke_bbox, t, v) * factor;
    coverage_ += area;
    memory_ += area;
    // Segment counts of the path.
    double m = 0, e = 0, c = 0, lc = 0, x_extent = 0;
    double px = 0, py = 0;
    for (const RtSegment& s : path.data.segments) {
      switch (s.verb) {
        case SegmentVerb::Move:
          ++m;
          px = s.p[0];
          py = s.p[1];
          continue;
        case SegmentVerb::Line:
        case SegmentVerb::Close:
          ++e;
          if (s.verb == SegmentVerb::Line) {
            px = s.p[0];
            py = s.p[1];
          }
          continue;
        case SegmentVerb::Quad:
        case SegmentVerb::Cubic: {
          ++e;
          ++c;
          int n = point_count(s.verb);
          double cx = px, cy = py;
          x_extent = std::max(x_extent, std::fabs(px) + std::fabs(py));
          for (int i = 0; i < n; ++i) {
            lc += std::hypot(s.p[2 * i] - cx, s.p[2 * i + 1] - cy);
            cx = s.p[2 * i];
            cy = s.p[2 * i + 1];
            x_extent = std::max(x_extent, std::fabs(cx) + std::fabs(cy));
          }
          px = cx;
          py = cy;
          continue;
        }
      }
    }
    double d = 0;
    if (!stroke.dash.empty()) {
      double sum = 0;
      for (double x : stroke.dash) sum += x;
      if (sum > 0) {
        d = (2 * m + svg_path_length(path.data, SvgMatrix{}) / sum) * std::floor(stroke.dash.size() / 2.0);
      }
    }
    memory_ += 128 * d;
    const double p_d = 48 * d;
    double scale = std::max(std::hypot(t.a, t.b), std::hypot(t.c, t.d));
    if (!std::isfinite(scale) || !(scale > 0)) scale = 1;
    const double tol = 0.25 / scale;
    const double h = stroke.width / 2;
    const double precision_ratio = (x_extent + h) / tol;
    const bool precision = precision_ratio > 131072 || precision_ratio != precision_ratio;
    if (path.rendering == ShapeRendering::GeometricPrecision &&
        fast_length(t.a * stroke.width, t.b * stroke.width) <= 1 &&
        fast_length(t.c * stroke.width, t.d * stroke.width) <= 1) {
      memory_ += 16 * svg_path_length(path.data, t);
      item_peak_ = std::max(item_peak_, p_d);
      if (d > 0 && precision) gave_up_ = true;
      return std::nullopt;
    }
    const double join = (stroke.join == LineJoin::Miter || stroke.join == LineJoin::MiterClip)
                            ? std::max(stroke.miter_limit, kSqrt2)
                            : kSqrt2;
    const double sigma = std::max(std::fabs(t.a) + std::fabs(t.b), std::fabs(t.c) + std::fabs(t.d));
    const double factor_check = sigma * h * join + 1;
    if (factor_check != factor_check || factor_check > 65536) return SvgRefusal::OverBudget;
    const double r = std::min(std::sqrt(h / tol) + 1, 32.0);
    const double c2 = c > 0 ? c + d : 0;
    const double big_r = lc / tol + (4 * r + 64) * c2 + 4 * r * (m + d) + (2 * r + 4) * (e + d) + 16;
    if (precision || 48 * big_r + p_d > 16777216) {
      gave_up_ = true;
      return std::nullopt;
    }
    if (!allowance_) {
      memory_ += 8 * big_r;
      item_peak_ = std::max(item_peak_, 48 * big_r + p_d);
      return std::nullopt;
    }
    if (big_r > *allowance_ || memory_ > kEstimatePeakLimit) {
      gave_up_ = true;
      return std::nullopt;
    }
    std::optional<RtPathData> outline = stroke_outline(path.data, stroke, scale);
    if (!outline) return std::nullopt;
    double verbs = static_cast<double>(outline->segments.size());
    *allowance_ -= verbs;
    memory_ += 8 * verbs;
    edges(*outline, t, v, p_d + 48 * verbs);
    return std::nullopt;
  }

  void edges(const RtPathData& data, const SvgMatrix& t, const SvgRect& clip, double base) {
    bool inside = false;
    if (auto b = data.bounds()) {
      if (auto d = transform_rect(*b, t)) {
        inside = d->left - 1 >= clip.left && d->top - 1 >= clip.top && d->right + 1 <= clip.right &&
                 d->bottom + 1 <= clip.bottom;
      }
    }
    RtPathData closed = svg_closed_segments(data);
    double total = 0;
    std::vector<std::pair<double, double>> events;
    double cx = 0, cy = 0, sx = 0, sy = 0;
    for (const RtSegment& s : closed.segments) {
      if (s.verb == SegmentVerb::Move) {
        cx = sx = s.p[0];
        cy = sy = s.p[1];
        continue;
      }
      double xs[4], ys[4];
      int n = 0;
      apply(t, cx, cy, xs[n], ys[n]);
      ++n;
      int w_inside, w_cross, w_other;
      if (s.verb == SegmentVerb::Close) {
        apply(t, sx, sy, xs[n], ys[n]);
        ++n;
        cx = sx;
        cy = sy;
        w_inside = 1, w_cross = 3, w_other = 1;
      } else {
        int k = point_count(s.verb);
        for (int i = 0; i < k; ++i) {
          apply(t, s.p[2 * i], s.p[2 * i + 1], xs[n], ys[n]);
          ++n;
        }
        cx = s.p[2 * k - 2];
        cy = s.p[2 * k - 1];
        if (s.verb == SegmentVerb::Line) w_inside = 1, w_cross = 3, w_other = 1;
        else if (s.verb == SegmentVerb::Quad) w_inside = 2, w_cross = 9, w_other = 3;
        else w_inside = 3, w_cross = 18, w_other = 5;
      }
      const double minx = *std::min_element(xs, xs + n), maxx = *std::max_element(xs, xs + n);
      const double miny = *std::min_element(ys, ys + n), maxy = *std::max_element(ys, ys + n);
      double w;
      if (inside) {
        w = w_inside;
      } else {
        if (maxy <= clip.top || miny >= clip.bottom) continue;
        const bool crosses = (minx < clip.left && maxx > clip.left) || (minx < clip.right && maxx > clip.right);
        w = crosses ? w_cross : w_other;
      }
      total += w;
      const double ys0 = std::max(std::floor(miny), std::floor(clip.top));
      const double ye = std::min(std::ceil(maxy), std::ceil(clip.bottom));
      if (ys0 <= ye) {
        events.emplace_back(ys0, w);
        events.emplace_back(ye + 1, -w);
      }
    }
    const double big_n = 2 * total * total;
    double q = big_n;
    if (!(big_n <= 1048576) && std::isfinite(big_n)) {
      std::sort(events.begin(), events.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      double sum = 0, a = 0;
      for (size_t i = 0; i < events.size(); ++i) {
        a += events[i].second;
        if (i + 1 < events.size() && a > 0) sum += (events[i + 1].first - events[i].first) * 4 * a * a;
      }
      q = std::min(big_n, sum);
    }
    memory_ += q / 4 + 4 * svg_path_length(closed, t);
    item_peak_ = std::max(item_peak_, base + 256 * total);
  }

  const RtTree& tree_;
  uint32_t w_, h_;
  double* allowance_;
  SvgMatrix s_;
  uint64_t nodes_ = 0;
  double coverage_ = 0;
  double memory_ = 0;
  uint64_t layer_pixels_ = 0;
  double item_peak_ = 0;
  bool gave_up_ = false;
};

}  // namespace

double svg_path_length(const RtPathData& data, const SvgMatrix& t) {
  double length = 0, cx = 0, cy = 0, sx = 0, sy = 0;
  for (const RtSegment& s : data.segments) {
    double x, y;
    switch (s.verb) {
      case SegmentVerb::Move:
        apply(t, s.p[0], s.p[1], cx, cy);
        sx = cx;
        sy = cy;
        break;
      case SegmentVerb::Close:
        length += std::hypot(sx - cx, sy - cy);
        cx = sx;
        cy = sy;
        break;
      default:
        for (int i = 0; i < point_count(s.verb); ++i) {
          apply(t, s.p[2 * i], s.p[2 * i + 1], x, y);
          length += std::hypot(x - cx, y - cy);
          cx = x;
          cy = y;
        }
        break;
    }
  }
  return length;
}

RtPathData svg_closed_segments(const RtPathData& data) {
  RtPathData out;
  out.segments.reserve(data.segments.size() + 4);
  bool drawing = false;
  RtSegment close;
  close.verb = SegmentVerb::Close;
  for (const RtSegment& s : data.segments) {
    if (s.verb == SegmentVerb::Move) {
      if (drawing) out.segments.push_back(close);
      drawing = false;
    } else if (s.verb == SegmentVerb::Close) {
      drawing = false;
    } else {
      drawing = true;
    }
    out.segments.push_back(s);
  }
  if (drawing) out.segments.push_back(close);
  return out;
}

std::variant<SvgWorkEstimate, SvgRefusal> svg_estimate_work(const RtTree& tree, uint32_t width, uint32_t height,
                                                            double* allowance) {
  Estimator e(tree, width, height, allowance);
  return e.run();
}

}  // namespace qp::svg
