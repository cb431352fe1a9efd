/*
 * Builds the closed outlines of the star family and of the symbol presets. A star takes two steps:
 * its name is matched to a row of a constant table, and that row then shapes a ring of alternating
 * outer and inner corners. The plus is computed directly in box fractions. The other symbols read
 * adjust values within given limits, work out corners or arcs for a w by h box, and pass them to a
 * polygon helper or a path builder.
 */
#include "geometry/stars_symbols.h"
#include "geometry/preset_path.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace qp::geometry {

namespace {

// The accepted point counts with their default inner ratio and stretch.
constexpr StarSpec kStars[] = {
    {4, 0.125, 1.0, 1.0},         {5, 0.19098, 1.05146, 1.10557}, {6, 0.28868, 1.1547, 1.0},
    {7, 0.34601, 1.02572, 1.0521}, {8, 0.375, 1.0, 1.0},          {10, 0.42533, 1.05146, 1.0},
    {12, 0.375, 1.0, 1.0},        {16, 0.375, 1.0, 1.0},          {24, 0.375, 1.0, 1.0},
    {32, 0.375, 1.0, 1.0},
};

// a / max(factor, 1), dividing by 1 when the factor is not a positive finite number.
}  // namespace

std::optional<StarSpec> preset_star_spec(std::string_view name) {
  // Five characters leave at least one after "star", which front() below needs; "star+" gets past
  // this and is caught by the emptiness test after the sign is removed.
  if (name.size() < 5 || name.substr(0, 4) != "star") return std::nullopt;
  std::string_view rest = name.substr(4);
  if (rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  for (char c : rest)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t points = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), points);
  // A number too big for 64 bits sets ec and is refused instead of wrapping to a listed count,
  // while "star+05" parses to 5 and matches.
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  for (const auto& spec : kStars)
    if (spec.points == points) return spec;
  return std::nullopt;
}

PresetGeometryPath preset_star(const StarSpec& spec, std::optional<double> adj) {
  const double r = pin(0, adj && std::isfinite(*adj) ? *adj : spec.default_inner, 0.5);
  // The value is a radius in a box of side 1, whose outer radius is 0.5, so doubling gives the
  // inner to outer ratio: 0.19098 becomes 0.38196.
  const double k = 2 * r;
  std::vector<PathPoint> corners;
  corners.reserve(2 * spec.points);
  for (unsigned j = 0; j < 2 * spec.points; ++j) {
    // Starts at the top, since y grows downwards, and moves half a point's angle per step, so even
    // j are outer corners.
    const double t = j * kPi / spec.points - kPi / 2;
    const double f = j % 2 == 0 ? 1.0 : k;
    // The vertical centre is vf / 2, which keeps the top corner at y = 0. For five points the
    // lowest corners have sine 0.80902, giving 1.10557 / 2 * 1.80902 = 1, the bottom edge.
    corners.push_back({0.5 + (spec.hf / 2) * f * std::cos(t),
                       spec.vf / 2 + (spec.vf / 2) * f * std::sin(t)});
  }
  return polygon_from_fractions(corners);
}

PresetGeometryPath preset_plus(std::optional<double> adj, double ratio) {
  const double a = pin(0, adj && std::isfinite(*adj) ? *adj : 0.25, 0.5);
  const double dx = over_widening(a, ratio);
  // The reciprocal ratio swaps the roles of width and height for the vertical inset.
  const double dy = over_widening(a, 1 / ratio);
  const PathPoint corners[] = {{0, dy},          {dx, dy},         {dx, 0},     {1 - dx, 0},
                               {1 - dx, dy},     {1, dy},          {1, 1 - dy}, {1 - dx, 1 - dy},
                               {1 - dx, 1},      {dx, 1},          {dx, 1 - dy}, {0, 1 - dy}};
  return polygon_from_fractions(corners);
}

PresetGeometryPath preset_donut(const AdjustValues& values, double w, double h) {
  const double dr = adjust_read(values, "adj", 0.25, 0, 0.5);
  ShapePathBuilder b(w, h);
  b.move_to(0, h / 2);
  path_arc_to(b, w / 2, h / 2, kPi, 2 * kPi);
  b.close();
  // The hole runs the other way round, so it stays open under either fill rule.
  b.move_to(dr, h / 2);
  // Insetting both radii by dr gives a ring equally thick at the sides and at the top: a 2 by 1
  // box with dr 0.25 has hole radii 0.75 and 0.25.
  path_arc_to(b, w / 2 - dr, h / 2 - dr, kPi, -2 * kPi);
  b.close();
  return b.take();
}

PresetGeometryPath preset_no_smoking(const AdjustValues& values, double w, double h) {
  const double dr = adjust_read(values, "adj", 0.1875, 0, 0.5);
  const double iwd2 = w / 2 - dr;
  const double ihd2 = h / 2 - dr;
  const double ang = std::atan2(h, w);
  const double m = std::hypot(ihd2 * std::cos(ang), iwd2 * std::sin(ang));
  // Radius of the inner ellipse along the box diagonal. The test avoids 0 / 0 when both inner
  // radii are 0.
  const double rn = m > 0 ? iwd2 * ihd2 / m : 0;
  const double dang = std::atan2(dr / 2, rn);
  const double st_ang1 = ang - dang;
  // Each half spans pi less the angle the bar takes at both ends. In a unit square with dr 0.1875,
  // dang is about 16.7 degrees, so the arc starts at 28.3 and sweeps -146.6; closing it draws the
  // bar's edge.
  const double sw = 2 * dang - kPi;
  const double mm = std::hypot(ihd2 * std::cos(st_ang1), iwd2 * std::sin(st_ang1));
  const double rn1 = mm > 0 ? iwd2 * ihd2 / mm : 0;
  const double dx1 = rn1 * std::cos(st_ang1);
  const double dy1 = rn1 * std::sin(st_ang1);

  ShapePathBuilder b(w, h);
  b.move_to(0, h / 2);
  path_arc_to(b, w / 2, h / 2, kPi, 2 * kPi);
  b.close();
  // The two halves of the hole either side of the bar.
  b.move_to(w / 2 + dx1, h / 2 + dy1);
  path_arc_to(b, iwd2, ihd2, st_ang1, sw);
  b.close();
  // The second half is the first one turned by pi about the centre, hence the negated offsets and
  // the shifted start angle.
  b.move_to(w / 2 - dx1, h / 2 - dy1);
  path_arc_to(b, iwd2, ihd2, st_ang1 - kPi, sw);
  b.close();
  return b.take();
}

PresetGeometryPath preset_corner(const AdjustValues& values, double w, double h) {
  const double a1 = adjust_read(values, "adj1", 0.5, 0, h);
  const double a2 = adjust_read(values, "adj2", 0.5, 0, w);
  // a1 is the height of the bottom arm and a2 the width of the left one; a1 = h or a2 = w fills
  // the whole box.
  const PathPoint corners[] = {{0, 0}, {a2, 0}, {a2, h - a1}, {w, h - a1}, {w, h}, {0, h}};
  return polygon_from_shape_units(corners, w, h);
}

PresetGeometryPath preset_folded_corner(const AdjustValues& values, double w, double h) {
  const double a = adjust_read(values, "adj", 0.16667, 0, 0.5);
  const double dy2 = a;
  const double dy1 = a / 5;
  const double x1 = w - dy2;
  const double x2 = x1 + dy1;
  const double y2 = h - dy2;
  const double y1 = y2 + dy1;
  ShapePathBuilder b(w, h);
  b.move_to(0, 0);
  b.line_to(w, 0);
  b.line_to(w, y2);
  b.line_to(x1, h);
  b.line_to(0, h);
  b.close();
  // The flap shares the cut edge with the body, lies over it and winds the same way, so a nonzero
  // fill keeps it solid.
  b.move_to(x1, h);
  b.line_to(x2, y1);
  b.line_to(w, y2);
  b.close();
  return b.take();
}

PresetGeometryPath preset_math_multiply(const AdjustValues& values, double w, double h) {
  const double th = adjust_read(values, "adj1", 0.2352, 0, 0.51965);
  const double a = std::atan2(h, w);
  const double sa = std::sin(a);
  const double ca = std::cos(a);
  const double ta = std::tan(a);
  const double lm = std::hypot(w, h) * 0.48035;
  // Midpoint of an arm's square end, on the diagonal; the a and b corners lie th / 2 to either
  // side of it.
  const double xm = ca * lm / 2;
  const double ym = sa * lm / 2;
  const double dxam = sa * th / 2;
  const double dyam = ca * th / 2;
  const double xa = xm - dxam;
  const double ya = ym + dyam;
  const double xb = xm + dxam;
  const double yb = ym - dyam;
  const double yc = yb + (w / 2 - xb) * ta;
  const double xd = w - xb;
  const double xe = w - xa;
  // Follows the arm's edge from a down to mid-height, as yc follows it from b to mid-width. In a
  // unit square with th 0.2352, both inner corners come out about 0.334 from the box edge. ta
  // divides, so h must not be 0.
  const double xfe = (h / 2 - ya) / ta;
  const double xf = xe - xfe;
  const double xl = xa + xfe;
  const double yg = h - ya;
  const double yh = h - yb;
  const double yi = h - yc;
  const PathPoint corners[] = {{xa, ya}, {xb, yb},    {w / 2, yc}, {xd, yb},
                               {xe, ya}, {xf, h / 2}, {xe, yg},    {xd, yh},
                               {w / 2, yi}, {xb, yh}, {xa, yg},    {xl, h / 2}};
  return polygon_from_shape_units(corners, w, h);
}

}  // namespace qp::geometry
