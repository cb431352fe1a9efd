/*
 * Evaluates the callout and banner presets in shape units and traces them with a ShapePathBuilder.
 * The three callouts share callout_tail, which places the tip relative to the box's centre, and
 * differ in how the body meets it: a wedge cut from an ellipse, a spike on one edge of a rounded
 * rectangle, or bubbles leading away from a cloud. The ribbons compute their columns and heights
 * first, then walk the outline once, so each arc must begin exactly where the previous segment
 * ended.
 */
#include "geometry/callouts_ribbons.h"
#include "geometry/preset_path.h"

#include <cmath>
#include <numbers>

#include "geometry/cloud_arcs.h"
#include "geometry/ribbon_columns.h"

namespace qp::geometry {

namespace {


// The tail tip shared by the callouts: offsets from the centre in fractions of the box, bounded
// so that a wild value cannot push the outline to unrepresentable sizes.
struct Tail {
  double dx;  // dxPos, shape units
  double dy;  // dyPos
  double x;   // the tip
  double y;
};

// With the defaults in a 1 by 1 box the tip is at (0.29167, 1.125), a little below the bottom
// edge.
Tail callout_tail(const AdjustValues& values, double w, double h) {
  const double adj1 = adjust_read(values, "adj1", -0.20833, -100, 100);
  const double adj2 = adjust_read(values, "adj2", 0.625, -100, 100);
  Tail t;
  t.dx = w * adj1;
  t.dy = h * adj2;
  t.x = w / 2 + t.dx;
  t.y = h / 2 + t.dy;
  return t;
}

}  // namespace

PresetGeometryPath preset_wedge_ellipse_callout(const AdjustValues& values, double w, double h) {
  const Tail tail = callout_tail(values, w, h);
  constexpr double kHalfWedge = 11 * kPi / 180;
  // Multiplying crosswise by w and h gives the angle of (dx / w, dy / h) without dividing. That is
  // the ellipse's parametric angle, so the cosines and sines below land on the outline.
  const double pang = std::atan2(tail.dy * w, tail.dx * h);
  const double st_ang = pang + kHalfWedge;
  const double en_ang = pang - kHalfWedge;
  const double dx1 = w / 2 * std::cos(st_ang);
  const double dy1 = h / 2 * std::sin(st_ang);
  const double dx2 = w / 2 * std::cos(en_ang);
  const double dy2 = h / 2 * std::sin(en_ang);
  const double st_ang1 = std::atan2(dy1, dx1);
  const double en_ang1 = std::atan2(dy2, dx2);
  // The arc must run the long way round, leaving the wedge open towards the tip. In a square box
  // the difference is -22 degrees and becomes 338; when atan2 has wrapped one end, it is already
  // positive.
  const double sweep = st_ang1 < en_ang1 ? en_ang1 - st_ang1 : en_ang1 - st_ang1 + 2 * kPi;

  ShapePathBuilder b(w, h);
  b.move_to(tail.x, tail.y);
  b.line_to(w / 2 + dx1, h / 2 + dy1);
  path_arc_to(b, w / 2, h / 2, st_ang1, sweep);
  b.close();
  return b.take();
}

PresetGeometryPath preset_wedge_round_rect_callout(const AdjustValues& values, double w,
                                                   double h) {
  const Tail tail = callout_tail(values, w, h);
  const double u1 = adjust_read(values, "adj3", 0.16667, 0, 0.5);

  // The tail leaves the top or bottom edge when it points more up or down than sideways.
  const double dq = tail.dx * h / w;
  const double dz = std::fabs(tail.dy) - std::fabs(dq);
  const bool vertical = dz > 0;
  const bool right = tail.dx > 0;
  const bool down = tail.dy > 0;
  // The tail's base is a quarter of the edge, on the half nearer the tip: 7/12 to 10/12 on one
  // side, 2/12 to 5/12 on the other.
  const double x1 = w * (right ? 7 : 2) / 12;
  const double x2 = w * (right ? 10 : 5) / 12;
  const double y1 = h * (down ? 7 : 2) / 12;
  const double y2 = h * (down ? 10 : 5) / 12;

  // Each edge's middle point is the tip on the edge that carries the tail, else a base point.
  const PathPoint top = vertical && !down ? PathPoint{tail.x, tail.y} : PathPoint{x1, 0};
  const PathPoint rgt = !vertical && right ? PathPoint{tail.x, tail.y} : PathPoint{w, y1};
  const PathPoint bottom = vertical && down ? PathPoint{tail.x, tail.y} : PathPoint{x1, h};
  const PathPoint lft = !vertical && !right ? PathPoint{tail.x, tail.y} : PathPoint{0, y1};

  ShapePathBuilder b(w, h);
  // Runs clockwise from just below the top left corner. On the three edges without the tail, the
  // middle point repeats a base point, so the edge stays straight.
  b.move_to(0, u1);
  path_arc_to(b, u1, u1, kPi, kPi / 2);
  b.line_to(x1, 0);
  b.line_to(top.x, top.y);
  b.line_to(x2, 0);
  b.line_to(w - u1, 0);
  path_arc_to(b, u1, u1, 3 * kPi / 2, kPi / 2);
  b.line_to(w, y1);
  b.line_to(rgt.x, rgt.y);
  b.line_to(w, y2);
  b.line_to(w, h - u1);
  path_arc_to(b, u1, u1, 0, kPi / 2);
  b.line_to(x2, h);
  b.line_to(bottom.x, bottom.y);
  b.line_to(x1, h);
  b.line_to(u1, h);
  path_arc_to(b, u1, u1, kPi / 2, kPi / 2);
  b.line_to(0, y2);
  b.line_to(lft.x, lft.y);
  b.line_to(0, y1);
  b.close();
  return b.take();
}

PresetGeometryPath preset_cloud_callout(const AdjustValues& values, double w, double h) {
  PresetGeometryPath out = cloud_outline();
  const Tail tail = callout_tail(values, w, h);

  // The point of the box's ellipse in the direction of the tip, and the unit vector from the
  // tip towards it along which the bubbles grow.
  const double th = std::atan2(tail.dy, tail.dx);
  // Converts the tip's direction to the parametric angle whose point on the ellipse lies in that
  // same direction from the centre.
  const double ph = std::atan2(w / 2 * std::sin(th), h / 2 * std::cos(th));
  const double g6 = w / 2 + w / 2 * std::cos(ph) - tail.x;
  const double g7 = h / 2 + h / 2 * std::sin(ph) - tail.y;
  const double g8 = std::hypot(g6, g7);
  // A tip exactly on the ellipse has no direction towards it; zero avoids a division by zero and
  // puts all three bubbles on the tip.
  const double ux = g8 > 0 ? g6 / g8 : 0;
  const double uy = g8 > 0 ? g7 / g8 : 0;
  // 6600 is the first bubble's radius plus the diameters of the other two (600 + 2400 + 3600). The
  // rest of the distance is split into three equal gaps; a distance of 1 gives about 0.2315 each.
  // A shorter distance than 6600 / 21600 makes the gap negative and the bubbles overlap.
  const double g11 = (g8 - 6600.0 / 21600) / 3;

  const struct {
    double radius;
    double along;
  } bubbles[] = {
      {600.0 / 21600, 0},
      {1200.0 / 21600, g11 + 1800.0 / 21600},
      {1800.0 / 21600, 2 * g11 + 4800.0 / 21600},
  };
  ShapePathBuilder b(w, h);
  for (const auto& bubble : bubbles) {
    const double cx = tail.x + bubble.along * ux;
    const double cy = tail.y + bubble.along * uy;
    b.move_to(cx + bubble.radius, cy);
    path_arc_to(b, bubble.radius, bubble.radius, 0, 2 * kPi);
    b.close();
  }
  const PresetGeometryPath circles = b.take();
  out.insert(out.end(), circles.begin(), circles.end());
  return out;
}

PresetGeometryPath preset_ribbon(const AdjustValues& values, double w, double h) {
  const double a1 = adjust_read(values, "adj1", 0.16667, 0, 0.33333);
  const double a2 = adjust_read(values, "adj2", 0.5, 0.25, 0.75);
  const double wd8 = w / 8;
  const double wd32 = w / 32;
  const auto [x2, x3, x4, x5, x6, x7, x8, x9, x10] = ribbon_columns(w, w * a2 / 2);
  const double y1 = h * a1 / 2;
  const double y2 = h * a1;
  const double y4 = h - y2;
  const double y3 = y4 / 2;
  // Each half-turn fold moves down or up by 2 * hr, which equals y1, so two folds join the top
  // edge to y2. With h = 1 and the default adj1, hr is about 0.0417, y1 0.0833 and y2 0.1667.
  const double hr = h * a1 / 4;
  const double y5 = h - hr;

  ShapePathBuilder b(w, h);
  b.move_to(0, 0);
  b.line_to(x4, 0);
  path_arc_to(b, wd32, hr, 3 * kPi / 2, kPi);
  b.line_to(x3, y1);
  path_arc_to(b, wd32, hr, 3 * kPi / 2, -kPi);
  b.line_to(x8, y2);
  path_arc_to(b, wd32, hr, kPi / 2, -kPi);
  b.line_to(x7, y1);
  path_arc_to(b, wd32, hr, kPi / 2, kPi);
  b.line_to(w, 0);
  b.line_to(x10, y3);
  b.line_to(w, y4);
  b.line_to(x9, y4);
  b.line_to(x9, y5);
  path_arc_to(b, wd32, hr, 0, kPi / 2);
  b.line_to(x3, h);
  path_arc_to(b, wd32, hr, kPi / 2, kPi / 2);
  b.line_to(x2, y4);
  b.line_to(0, y4);
  b.line_to(wd8, y3);
  b.close();
  return b.take();
}

PresetGeometryPath preset_ellipse_ribbon(const AdjustValues& values, double w, double h) {
  const double a1 = adjust_read(values, "adj1", 0.25, 0, 1);
  const double a2 = adjust_read(values, "adj2", 0.5, 0.25, 0.75);
  const double a3 = adjust_read(values, "adj3", 0.125, std::max(0.0, a1 - (1 - a1) / 2), a1);
  const double wd8 = w / 8;
  const double dx2 = w * a2 / 2;
  const double x2 = w / 2 - dx2;
  const double x3 = x2 + wd8;
  const double x4 = w - x3;
  const double x5 = w - x2;
  const double x6 = w - wd8;
  const double dy1 = h * a3;
  // The curved edges are parabolas y = f1 * x * (1 - x / w) through the box's top corners.
  const double f1 = 4 * dy1 / w;
  const double y1 = f1 * (x3 - x3 * x3 / w);
  const double cx1 = x3 / 2;
  // The control point lies on the parabola's tangent at the corner, whose slope is f1, halfway to
  // x3. That makes the quadratic segment match the parabola exactly.
  const double cy1 = f1 * cx1;
  const double cx2 = w - cx1;
  const double q1 = h * a1;
  const double dy3 = q1 - dy1;
  const double q5 = f1 * (x2 - x2 * x2 / w);
  const double y3 = q5 + dy3;
  // Chosen so that the middle panel's curve passes through q1 at the box's centre: a quadratic's
  // midpoint is the mean of y3 and cy3, here dy1 + dy3. Adding rh to both gives the lower edge,
  // which touches h there.
  const double cy3 = (dy1 + dy3 - y3) + dy1 + dy3;
  const double rh = h - q1;
  const double y2 = (dy1 * 14 / 16 + rh) / 2;
  const double y5 = q5 + rh;
  const double y6 = y3 + rh;
  const double cx4 = x2 / 2;
  const double cy4 = f1 * cx4 + rh;
  const double cx5 = w - cx4;
  const double cy6 = cy3 + rh;

  ShapePathBuilder b(w, h);
  b.move_to(0, 0);
  b.quad_to(cx1, cy1, x3, y1);
  b.line_to(x2, y3);
  b.quad_to(w / 2, cy3, x5, y3);
  b.line_to(x4, y1);
  b.quad_to(cx2, cy1, w, 0);
  b.line_to(x6, y2);
  b.line_to(w, rh);
  b.quad_to(cx5, cy4, x5, y5);
  b.line_to(x5, y6);
  b.quad_to(w / 2, cy6, x2, y6);
  b.line_to(x2, y5);
  b.quad_to(cx4, cy4, 0, rh);
  b.line_to(wd8, y2);
  b.close();
  return b.take();
}

}  // namespace qp::geometry
