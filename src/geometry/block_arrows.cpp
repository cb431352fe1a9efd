/*
 * Builds the arrow outlines, either as polygons in box fractions or, for the bent arrow, as lines
 * and arcs in shape units. Adjust values are clamped before any point is computed, so the points
 * follow from bounded numbers. The straight arrow is laid out once, pointing right, and its points
 * are then mapped to the wanted direction.
 */
#include "geometry/block_arrows.h"

#include <cmath>
#include <numbers>

namespace qp::geometry {

namespace {

double finite_or(std::optional<double> v, double fallback) {
  return v && std::isfinite(*v) ? *v : fallback;
}

}  // namespace

PresetGeometryPath preset_block_arrow(ArrowDirection direction, std::optional<double> adj1,
                                      std::optional<double> adj2, double ratio) {
  // The arrow's length over the box's shorter side.
  const bool vertical = direction == ArrowDirection::up || direction == ArrowDirection::down;
  const double along = vertical ? 1 / ratio : ratio;
  const double f = std::isfinite(along) && along > 1 ? along : 1.0;

  const double thickness = pin(0, finite_or(adj1, 0.5), 1);
  const double head = pin(0, finite_or(adj2, 0.5), f);
  const double g = (1 - thickness) / 2;
  // The head is measured in shorter sides but drawn as a fraction of the length. A right arrow at
  // ratio 2 with adj2 at 0.5 has f = 2, so the head takes 0.25 of the box.
  const double e = head / f;

  // Drawn pointing right, then turned to the arrow's direction.
  PathPoint points[] = {{0, g},     {1 - e, g}, {1 - e, 0},    {1, 0.5},
                        {1 - e, 1}, {1 - e, 1 - g}, {0, 1 - g}};
  for (auto& p : points) {
    const PathPoint q = p;
    switch (direction) {
      case ArrowDirection::right:
        break;
      case ArrowDirection::left:
        p = {1 - q.x, q.y};
        break;
      case ArrowDirection::up:
        // Swaps the axes and flips the length, so the tip (1, 0.5) lands on (0.5, 0), the middle
        // of the top edge.
        p = {q.y, 1 - q.x};
        break;
      case ArrowDirection::down:
        p = {q.y, q.x};
        break;
    }
  }
  return polygon_from_fractions(points);
}

PresetGeometryPath preset_bent_arrow(const AdjustValues& values, double w, double h) {
  constexpr double kPi = std::numbers::pi;
  // adj2 must be read before adj1, whose upper bound is twice the pinned adj2. This keeps dh2 from
  // going below zero.
  const double a2 = adjust_read(values, "adj2", 0.25, 0, 0.5);
  const double a1 = adjust_read(values, "adj1", 0.25, 0, 2 * a2);
  const double a3 = adjust_read(values, "adj3", 0.25, 0, 0.5);
  const double th = a1;
  const double aw2 = a2;
  const double dh2 = aw2 - th / 2;
  const double ah = a3;
  // Limits the bend's radius so that the curve ends before the head begins and does not start
  // below the box.
  const double bs = std::min(w - ah, h - dh2);
  const double a4 = adjust_read(values, "adj4", 0.4375, 0, bs);

  const double bd = a4;
  // The inner bend shares its centre with the outer one, so its radius is smaller by the
  // thickness. The defaults give 0.4375 - 0.25 = 0.1875; a shaft thicker than the outer radius
  // gets a square inner corner.
  const double bd2 = std::max(bd - th, 0.0);
  const double x3 = th + bd2;
  const double x4 = w - ah;
  const double y3 = dh2 + th;
  const double y4 = y3 + dh2;
  const double y5 = dh2 + bd;

  ShapePathBuilder b(w, h);
  b.move_to(0, h);
  b.line_to(0, y5);
  path_arc_to(b, bd, bd, kPi, kPi / 2);
  b.line_to(x4, dh2);
  b.line_to(x4, 0);
  b.line_to(w, aw2);
  b.line_to(x4, y4);
  b.line_to(x4, y3);
  b.line_to(x3, y3);
  path_arc_to(b, bd2, bd2, 3 * kPi / 2, -kPi / 2);
  b.line_to(th, h);
  b.close();
  return b.take();
}

PresetGeometryPath preset_left_right_arrow() {
  static constexpr PathPoint kPoints[] = {{0, 0.5},     {0.25, 0},    {0.25, 0.25}, {0.75, 0.25},
                                          {0.75, 0},    {1, 0.5},     {0.75, 1},    {0.75, 0.75},
                                          {0.25, 0.75}, {0.25, 1}};
  return polygon_from_fractions(kPoints);
}

PresetGeometryPath preset_up_down_arrow() {
  static constexpr PathPoint kPoints[] = {{0.5, 0},     {1, 0.25},    {0.75, 0.25}, {0.75, 0.75},
                                          {1, 0.75},    {0.5, 1},     {0, 0.75},    {0.25, 0.75},
                                          {0.25, 0.25}, {0, 0.25}};
  return polygon_from_fractions(kPoints);
}

PresetGeometryPath preset_chevron(const AdjustValues& values, double ratio, bool home_plate) {
  const double s = widening_factor(ratio);
  // Dividing by the same factor that bounds the value leaves o in 0..1. At 1 the homePlate becomes
  // a triangle.
  const double o = adjust_read(values, "adj", 0.5, 0, s) / s;
  if (home_plate) {
    const PathPoint points[] = {{0, 0}, {1 - o, 0}, {1, 0.5}, {1 - o, 1}, {0, 1}};
    return polygon_from_fractions(points);
  }
  const PathPoint points[] = {{0, 0}, {1 - o, 0}, {1, 0.5}, {1 - o, 1}, {0, 1}, {o, 0.5}};
  return polygon_from_fractions(points);
}

}  // namespace qp::geometry
