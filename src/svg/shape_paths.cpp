/*
 * Builds the segment lists for ellipses, arcs and path text, and measures them.
 * rt_path_from_data() pulls absolute segments from a reader and passes them to rt_push(), except
 * arcs, which go to rt_add_arc() to be split into cubics. The bounds functions walk such a list
 * through extend(), either over all points or, for the tight bounds, over end points and curve
 * extremes. An empty path gives no bounds rather than a zero rectangle.
 */
#include "svg/shape_paths.h"

#include <algorithm>
#include <cmath>

#include "svg/values.h"

namespace qp::svg {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The first point replaces the rectangle whole. Without the flag, the zeros of a default SvgRect
// would pull the origin into the result.
void extend(SvgRect& r, bool& any, double x, double y) {
  if (!any) {
    r = {x, y, x, y};
    any = true;
    return;
  }
  r.left = std::min(r.left, x);
  r.top = std::min(r.top, y);
  r.right = std::max(r.right, x);
  r.bottom = std::max(r.bottom, y);
}

// Parameters in (0, 1) where the derivative of a one-dimensional cubic is zero.
int cubic_extrema(double p0, double p1, double p2, double p3, double out[2]) {
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  int n = 0;
  // With a near zero the equation is linear, and the quadratic formula would divide by almost
  // nothing. Values 0, 20/3, 20/3, 0 give a = 0, b = -40/3, c = 20/3 and so t = 0.5.
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) {
      double t = -c / b;
      if (t > 0 && t < 1) out[n++] = t;
    }
    return n;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return 0;
  const double sq = std::sqrt(disc);
  for (double t : {(-b + sq) / (2 * a), (-b - sq) / (2 * a)}) {
    if (t > 0 && t < 1) out[n++] = t;
  }
  return n;
}

// Extends `r` by the end point and the extremes of the cubic with points q (x, y pairs).
void extend_cubic(SvgRect& r, bool& any, const double q[8]) {
  extend(r, any, q[6], q[7]);
  for (int axis = 0; axis < 2; ++axis) {
    double ts[2];
    int n = cubic_extrema(q[axis], q[2 + axis], q[4 + axis], q[6 + axis], ts);
    for (int i = 0; i < n; ++i) {
      const double t = ts[i], u = 1 - t;
      const double x = u * u * u * q[0] + 3 * u * u * t * q[2] + 3 * u * t * t * q[4] + t * t * t * q[6];
      const double y = u * u * u * q[1] + 3 * u * u * t * q[3] + 3 * u * t * t * q[5] + t * t * t * q[7];
      extend(r, any, x, y);
    }
  }
}


}  // namespace

void rt_add_ellipse(RtPathData& d, double cx, double cy, double rx, double ry) {
  // Control-point distance for a quarter turn on a unit circle; it equals 4/3 * tan(pi/8), the k
  // that rt_add_arc() gets for a step of pi/2.
  const double k = 0.5522847498307936;
  auto cubic = [&](double x1, double y1, double x2, double y2, double x, double y) {
    RtSegment s;
    s.verb = SegmentVerb::Cubic;
    double p[6] = {x1, y1, x2, y2, x, y};
    std::copy(p, p + 6, s.p);
    d.segments.push_back(s);
  };
  RtSegment m;
  m.verb = SegmentVerb::Move;
  m.p[0] = cx + rx;
  m.p[1] = cy;
  d.segments.push_back(m);
  cubic(cx + rx, cy + ry * k, cx + rx * k, cy + ry, cx, cy + ry);
  cubic(cx - rx * k, cy + ry, cx - rx, cy + ry * k, cx - rx, cy);
  cubic(cx - rx, cy - ry * k, cx - rx * k, cy - ry, cx, cy - ry);
  cubic(cx + rx * k, cy - ry, cx + rx, cy - ry * k, cx + rx, cy);
  RtSegment z;
  z.verb = SegmentVerb::Close;
  d.segments.push_back(z);
}

// A segment has room for six numbers, so pts must hold no more; those not given stay 0.
void rt_push(RtPathData& d, SegmentVerb verb, std::initializer_list<double> pts) {
  RtSegment s;
  s.verb = verb;
  size_t i = 0;
  for (double v : pts) s.p[i++] = v;
  d.segments.push_back(s);
}

// Appends an elliptic arc as cubic curves (endpoint to centre parametrisation).
void rt_add_arc(RtPathData& d, double x0, double y0, double rx, double ry, double angle, bool large,
                    bool sweep, double x, double y) {
  if (x0 == x && y0 == y) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) {
    rt_push(d, SegmentVerb::Line, {x, y});
    return;
  }
  const double phi = angle * kPi / 180;
  const double cs = std::cos(phi), sn = std::sin(phi);
  const double dx = (x0 - x) / 2, dy = (y0 - y) / 2;
  const double x1p = cs * dx + sn * dy, y1p = -sn * dx + cs * dy;
  double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  // Radii too small to reach both ends are scaled up until they just do. From (0,0) to (10,0) with
  // radii 3 and no rotation, lambda is 25/9, the factor 5/3 and the new radii 5, which puts the
  // centre at (5,0).
  if (lambda > 1) {
    double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // After scaling, num is 0 in theory but rounding can make it slightly negative, and the square
  // root would then not be a number.
  double co = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  // Two ellipses of this size can pass through both ends; the sign picks the centre that matches
  // the two flags.
  if (large == sweep) co = -co;
  const double cxp = co * rx * y1p / ry, cyp = -co * ry * x1p / rx;
  const double cx = cs * cxp - sn * cyp + (x0 + x) / 2, cy = sn * cxp + cs * cyp + (y0 + y) / 2;
  auto ang = [](double ux, double uy, double vx, double vy) {
    double a = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    return a;
  };
  double t1 = ang(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
  double dt = ang((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
  // atan2 gives the shorter way round, so a full turn is added or taken off where its sign
  // disagrees with sweep.
  if (!sweep && dt > 0) dt -= 2 * kPi;
  if (sweep && dt < 0) dt += 2 * kPi;
  // An angle that is not a number (from endpoints or radii that are not) draws a line.
  int n = std::isfinite(dt) ? static_cast<int>(std::ceil(std::fabs(dt) / (kPi / 2) - 1e-9)) : 65;
  // A half turn gives ceil(2 - 1e-9) = 2 pieces; the small subtraction keeps rounding noise from
  // adding a third. A tiny angle gives 0, which is raised to 1 because the step below divides by
  // n.
  if (n < 1) n = 1;
  if (n > 64) {
    rt_push(d, SegmentVerb::Line, {x, y});
    return;
  }
  const double step = dt / n;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < n; ++i) {
    double a1 = t1 + step * i, a2 = a1 + step;
    double c1 = std::cos(a1), s1 = std::sin(a1), c2 = std::cos(a2), s2 = std::sin(a2);
    double p1x = c1 - k * s1, p1y = s1 + k * c1;
    double p2x = c2 + k * s2, p2y = s2 - k * c2;
    auto map = [&](double ux, double uy, double& ox, double& oy) {
      ox = cs * rx * ux - sn * ry * uy + cx;
      oy = sn * rx * ux + cs * ry * uy + cy;
    };
    double ax, ay, bx, by, ex, ey;
    map(p1x, p1y, ax, ay);
    map(p2x, p2y, bx, by);
    // The last piece ends on the given point itself, so rounding leaves no gap before the next
    // segment.
    if (i == n - 1) {
      ex = x;
      ey = y;
    } else {
      map(c2, s2, ex, ey);
    }
    rt_push(d, SegmentVerb::Cubic, {ax, ay, bx, by, ex, ey});
  }
}

// For M0 0 L10 0 Z L5 5 the list is Move, Line, Close, Move to (0,0), Line: the extra Move
// restates the start that sx and sy remember.
RtPathData rt_path_from_data(std::string_view text) {
  RtPathData d;
  AbsolutePathReader reader(text);
  bool need_move = false;
  double sx = 0, sy = 0;
  using K = AbsoluteSegment::Kind;
  while (auto seg = reader.next()) {
    // A segment after a close starts a new subpath at the closed one's start.
    if (need_move && seg->kind != K::Move) rt_push(d, SegmentVerb::Move, {sx, sy});
    need_move = false;
    switch (seg->kind) {
      case K::Move:
        sx = seg->x;
        sy = seg->y;
        rt_push(d, SegmentVerb::Move, {seg->x, seg->y});
        break;
      case K::Line:
        rt_push(d, SegmentVerb::Line, {seg->x, seg->y});
        break;
      case K::Cubic:
        rt_push(d, SegmentVerb::Cubic, {seg->c1x, seg->c1y, seg->c2x, seg->c2y, seg->x, seg->y});
        break;
      case K::Quadratic:
        rt_push(d, SegmentVerb::Quad, {seg->c1x, seg->c1y, seg->x, seg->y});
        break;
      case K::Arc:
        rt_add_arc(d, seg->x0, seg->y0, seg->rx, seg->ry, seg->rotation, seg->large_arc, seg->sweep, seg->x, seg->y);
        break;
      case K::Close:
        rt_push(d, SegmentVerb::Close, {});
        need_move = true;
        break;
    }
  }
  return d;
}


bool SvgRect::valid() const {
  return std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom) &&
         right >= left && bottom >= top;
}

// All four corners are mapped because rotation or skew can make any of them an extreme.
std::optional<SvgRect> transform_rect(const SvgRect& r, const SvgMatrix& m) {
  double xs[4], ys[4];
  const double px[4] = {r.left, r.right, r.right, r.left}, py[4] = {r.top, r.top, r.bottom, r.bottom};
  for (int i = 0; i < 4; ++i) {
    xs[i] = m.a * px[i] + m.c * py[i] + m.e;
    ys[i] = m.b * px[i] + m.d * py[i] + m.f;
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return std::nullopt;
  }
  return SvgRect{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                 *std::max_element(ys, ys + 4)};
}

// Neither input is checked, so a default rectangle counts as a point at the origin and stretches
// the result to it.
SvgRect union_rect(const SvgRect& a, const SvgRect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

std::optional<SvgRect> RtPathData::bounds() const {
  SvgRect r;
  bool any = false;
  for (const RtSegment& s : segments) {
    // Number of points each verb holds. A curve stays within the hull of its points, so counting
    // control points may give too large a box but not too small a one.
    int n = s.verb == SegmentVerb::Close ? 0 : s.verb == SegmentVerb::Quad ? 2 : s.verb == SegmentVerb::Cubic ? 3 : 1;
    for (int i = 0; i < n; ++i) extend(r, any, s.p[2 * i], s.p[2 * i + 1]);
  }
  if (!any) return std::nullopt;
  return r;
}

std::optional<SvgRect> rt_tight_bounds(const RtPathData& data) {
  SvgRect r;
  bool any = false;
  // Current point, where the next curve starts. Close leaves it alone, as rt_path_from_data() puts
  // a Move before anything that follows a Close.
  double cx = 0, cy = 0;
  for (const RtSegment& s : data.segments) {
    switch (s.verb) {
      case SegmentVerb::Move:
      case SegmentVerb::Line:
        extend(r, any, s.p[0], s.p[1]);
        cx = s.p[0];
        cy = s.p[1];
        break;
      case SegmentVerb::Quad: {
        // Elevated to a cubic for the extremes.
        const double q[8] = {cx, cy, cx + 2.0 / 3 * (s.p[0] - cx), cy + 2.0 / 3 * (s.p[1] - cy),
                             s.p[2] + 2.0 / 3 * (s.p[0] - s.p[2]), s.p[3] + 2.0 / 3 * (s.p[1] - s.p[3]), s.p[2], s.p[3]};
        // A quadratic from (0,0) through (10,10) to (20,0) peaks at y = 5, where bounds() would
        // report 10.
        extend_cubic(r, any, q);
        cx = s.p[2];
        cy = s.p[3];
        break;
      }
      case SegmentVerb::Cubic: {
        const double q[8] = {cx, cy, s.p[0], s.p[1], s.p[2], s.p[3], s.p[4], s.p[5]};
        extend_cubic(r, any, q);
        cx = s.p[4];
        cy = s.p[5];
        break;
      }
      case SegmentVerb::Close:
        break;
    }
  }
  if (!any) return std::nullopt;
  return r;
}


}  // namespace qp::svg
