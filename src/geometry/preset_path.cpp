/*
 * Provides what the shape builders draw with: command constructors, adjust reading, conversion
 * between ratio and shape units, the path builder, arcs and polygons. ShapePathBuilder stores
 * commands as fractions but remembers its current point in unscaled units. path_arc_to derives its
 * ellipse from that point, so the builder must stand at the arc's start before the call.
 */
#include "geometry/preset_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qp::geometry {

namespace {

constexpr double kHalfPi = std::numbers::pi / 2;

// The ellipse's parametric angle for the visual angle th, kept within half a turn of th.
double parametric_angle(double th, double wR, double hR) {
  // atan2 answers within a single turn, so for larger angles d contains whole turns that the
  // rounding takes out. On a circle with th = 3pi/2, atan2 gives -pi/2 and d is -2pi; the result
  // is 3pi/2 again, which keeps long sweeps from folding back.
  const double d = std::atan2(wR * std::sin(th), hR * std::cos(th)) - th;
  return th + d - 2 * kPi * std::round(d / (2 * kPi));
}

// The end of the piece that starts at s on the way from t0 to t1: the next multiple of a
// quarter turn in the sweep's direction, or t1 when that comes first.
double piece_end(double s, double t0, double t1) {
  if (t1 >= t0) {
    // The small nudge counts an s just short of a quarter mark as being on it, so rounding cannot
    // produce a sliver piece. From s = pi/2 the next mark is pi.
    const double quarter = (std::floor(s / kHalfPi + 1e-9) + 1) * kHalfPi;
    const double e = std::min(quarter, t1);
    return std::isnan(e) ? quarter : e;
  }
  const double quarter = (std::ceil(s / kHalfPi - 1e-9) - 1) * kHalfPi;
  const double e = std::max(quarter, t1);
  return std::isnan(e) ? quarter : e;
}

}  // namespace

PathCommand path_move(double x, double y) { return {PathTag::move, {x, y, 0, 0, 0, 0}}; }
PathCommand path_line(double x, double y) { return {PathTag::line, {x, y, 0, 0, 0, 0}}; }
PathCommand path_quadratic(double cpx, double cpy, double x, double y) {
  return {PathTag::quadratic, {cpx, cpy, x, y, 0, 0}};
}
PathCommand path_cubic(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  return {PathTag::cubic, {c1x, c1y, c2x, c2y, x, y}};
}
PathCommand path_close() { return {PathTag::close, {}}; }

// The map's transparent comparator lets find take the string_view without building a string.
std::optional<double> adjust_value_lookup(const AdjustValues& values, std::string_view name) {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

// The upper test runs last, so with crossed bounds hi is the result: pin(2, 1, 0) gives 0. NaN
// fails both tests and passes through.
double pin(double lo, double v, double hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

double adjust_read(const AdjustValues& values, std::string_view name, double fallback, double lo,
                   double hi) {
  double v = fallback;
  if (auto stored = adjust_value_lookup(values, name); stored && std::isfinite(*stored))
    v = *stored;
  return pin(lo, v, hi);
}

ShapeUnits shape_units(double ratio) {
  ShapeUnits u;
  if (std::isfinite(ratio) && ratio > 0) u.w = std::clamp(ratio, 1.0, 1e12);
  // A zero ratio makes this infinite and an infinite ratio makes it zero; both fail the test below
  // and h stays 1.
  const double inverse = 1 / ratio;
  if (std::isfinite(inverse) && inverse > 0) u.h = std::clamp(inverse, 1.0, 1e12);
  return u;
}

double widening_factor(double ratio) {
  return std::isfinite(ratio) && ratio > 0 ? std::max(ratio, 1.0) : 1.0;
}

double over_widening(double a, double factor) {
  return std::isfinite(factor) && factor > 0 ? a / std::max(factor, 1.0) : a;
}

void ShapePathBuilder::move_to(double x, double y) {
  commands_.push_back(path_move(x / w_, y / h_));
  x_ = x;
  y_ = y;
}

void ShapePathBuilder::line_to(double x, double y) {
  commands_.push_back(path_line(x / w_, y / h_));
  x_ = x;
  y_ = y;
}

void ShapePathBuilder::quad_to(double cx, double cy, double x, double y) {
  commands_.push_back(path_quadratic(cx / w_, cy / h_, x / w_, y / h_));
  x_ = x;
  y_ = y;
}

void ShapePathBuilder::cubic_to(double c1x, double c1y, double c2x, double c2y, double x,
                                double y) {
  commands_.push_back(path_cubic(c1x / w_, c1y / h_, c2x / w_, c2y / h_, x / w_, y / h_));
  x_ = x;
  y_ = y;
}

// Leaves x_ and y_ at the last drawn point, not at the sub-path's start, so call move_to before
// drawing on.
void ShapePathBuilder::close() { commands_.push_back(path_close()); }

void path_arc_to(ShapePathBuilder& b, double wR, double hR, double stAng, double swAng) {
  double t0 = stAng;
  double t1 = stAng + swAng;
  // With a zero radius atan2 would collapse the angles, so they are used as given.
  if (wR > 0 && hR > 0) {
    t0 = parametric_angle(stAng, wR, hR);
    t1 = parametric_angle(stAng + swAng, wR, hR);
  }
  // Solves for the centre backwards from the current point. It must happen before the loop, since
  // each cubic_to moves that point. From (1, 0.5) with radii 0.5 and angle 0 the centre is (0.5,
  // 0.5).
  const double cx = b.x() - wR * std::cos(t0);
  const double cy = b.y() - hR * std::sin(t0);

  constexpr int kMaxPieces = 8;
  double s = t0;
  for (int piece = 1; piece <= kMaxPieces; ++piece) {
    // The last permitted piece runs straight to t1, so even a very long sweep ends at the right
    // point.
    const double e = piece == kMaxPieces ? t1 : piece_end(s, t0, t1);
    // The tangent length for a cubic arc: a quarter turn gives about 0.5523. A negative sweep
    // makes k negative, which turns the control points the other way.
    const double k = 4.0 / 3.0 * std::tan((e - s) / 4);
    const double p0x = cx + wR * std::cos(s);
    const double p0y = cy + hR * std::sin(s);
    const double p3x = cx + wR * std::cos(e);
    const double p3y = cy + hR * std::sin(e);
    b.cubic_to(p0x + k * (-wR * std::sin(s)), p0y + k * (hR * std::cos(s)),
               p3x - k * (-wR * std::sin(e)), p3y - k * (hR * std::cos(e)), p3x, p3y);
    // Exact comparison works because piece_end returns t1 itself. A zero sweep stops here after
    // one piece.
    if (e == t1) break;
    s = e;
  }
}

PresetGeometryPath polygon_from_fractions(std::span<const PathPoint> points) {
  PresetGeometryPath out;
  if (points.empty()) return out;
  out.reserve(points.size() + 1);
  out.push_back(path_move(points[0].x, points[0].y));
  for (size_t i = 1; i < points.size(); ++i) out.push_back(path_line(points[i].x, points[i].y));
  out.push_back(path_close());
  return out;
}

PresetGeometryPath polygon_from_shape_units(std::span<const PathPoint> points, double w,
                                            double h) {
  std::vector<PathPoint> scaled;
  scaled.reserve(points.size());
  for (const auto& p : points) scaled.push_back({p.x / w, p.y / h});
  return polygon_from_fractions(scaled);
}

PresetGeometryPath preset_regular_polygon(unsigned n) {
  std::vector<PathPoint> corners;
  corners.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    // Subtracting a quarter turn starts at the top, as y grows downwards. For n = 4 the first two
    // corners are (0.5, 0) and (1, 0.5); n = 0 skips the loop and gives an empty path.
    const double t = i * kPi * 2 / n - kPi / 2;
    corners.push_back({0.5 + 0.5 * std::cos(t), 0.5 + 0.5 * std::sin(t)});
  }
  return polygon_from_fractions(corners);
}

}  // namespace qp::geometry
