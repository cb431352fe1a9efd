/*
 * Turns one elliptical arc into cubic segments of equal parametric steps. Both end angles are
 * mapped to parametric angles, the segment count is checked against the budget, and the centre is
 * found by stepping back from the current point. Each segment then starts where the last one
 * ended.
 */
#include "geometry/arc_to_cubic.h"

#include <cmath>
#include <numbers>

namespace qp::geometry {

namespace {

constexpr double kArcTurn = 2.0 * std::numbers::pi;
constexpr double kArcRadiansPerDegree = std::numbers::pi / 180.0;

// The remainder of a / b taken into [0, b) for positive b.
double arc_rem_euclid(double a, double b) {
  // fmod keeps the sign of a, so -90 in a turn of 360 gives -90 and needs one b added to become
  // 270.
  double r = std::fmod(a, b);
  return r < 0 ? r + b : r;
}

// The ellipse's parametric angle for the polar angle a, keeping a's whole turns.
double arc_parametric_angle(double a, double wR, double hR) {
  double m = arc_rem_euclid(a, kArcTurn);
  double t = arc_rem_euclid(std::atan2(std::sin(m) * wR, std::cos(m) * hR), kArcTurn);
  return std::floor(a / kArcTurn) * kArcTurn + t;
}

}  // namespace

std::optional<ArcSegments> arc_to_cubics(PathPoint p, double wR, double hR, double stAng,
                                         double swAng, double path_w, double path_h,
                                         uint32_t budget) {
  const double s = (arc_rem_euclid(stAng, 21600000.0) / 60000.0) * kArcRadiansPerDegree;
  const double d = (swAng / 60000.0) * kArcRadiansPerDegree;
  if (std::fabs(d) > std::numbers::pi / 2.0 * static_cast<double>(budget)) return std::nullopt;

  ArcSegments out;
  out.end = p;
  if (d == 0) return out;

  const double t0 = arc_parametric_angle(s, wR, hR);
  const double t1 = arc_parametric_angle(s + d, wR, hR);
  const double delta = t1 - t0;
  const double quarters = std::ceil(std::fabs(delta) / (std::numbers::pi / 2.0));
  // The units left after the arc's own unit bound the extra segments.
  const double left = budget > 0 ? static_cast<double>(budget - 1) : 0.0;
  // Written as a negation so that a NaN count fails here, before the conversion to an integer. On
  // a circle, a sweep of 100 degrees needs two segments, so one unit must be left.
  if (!(quarters >= 1) || quarters - 1 > left) return std::nullopt;
  const auto n = static_cast<uint32_t>(quarters);

  const double rx = wR / path_w;
  const double ry = hR / path_h;
  if (std::isinf(rx) || std::isinf(ry)) return std::nullopt;

  const double cx = p.x - std::cos(t0) * rx;
  const double cy = p.y - std::sin(t0) * ry;
  const double step = delta / n;
  // k takes the sign of the step, so a negative sweep turns the control arms round. A full quarter
  // turn gives about 0.5523.
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);

  out.cubics.reserve(n);
  PathPoint q = p;
  for (uint32_t i = 0; i < n; ++i) {
    const double a = t0 + i * step;
    const double b = t0 + (i + 1) * step;
    model::GeometryPathCommand::Cubic c;
    c.x = cx + std::cos(b) * rx;
    c.y = cy + std::sin(b) * ry;
    c.cp1x = q.x - std::sin(a) * k * rx;
    c.cp1y = q.y + std::cos(a) * k * ry;
    c.cp2x = c.x + std::sin(b) * k * rx;
    c.cp2y = c.y - std::cos(b) * k * ry;
    for (double v : {c.cp1x, c.cp1y, c.cp2x, c.cp2y, c.x, c.y})
      if (!std::isfinite(v)) return std::nullopt;
    out.cubics.push_back(c);
    q = {c.x, c.y};
  }
  out.end = q;
  return out;
}

}  // namespace qp::geometry
