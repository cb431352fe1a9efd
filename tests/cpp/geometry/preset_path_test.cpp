/*
 * Checks the building blocks under the presets: reading and pinning adjust values, turning a ratio
 * into box units, appending elliptical arcs as cubics, and closing polygons. A ShapePathBuilder
 * takes points in shape units and stores them divided by its width and height. An arc starts at
 * the builder's current point and derives its centre from it, so a move must come first. Angles
 * grow clockwise on screen because y points down.
 */
#include "geometry/preset_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "path_expect.h"

namespace qp::geometry {
namespace {

using testing::paths_match;
using testing::kPi;
using testing::kNaN;
using testing::kInf;

TEST(AdjustValues, LookupIsByExactNameAndReadingDefaultsThenPins) {
  const AdjustValues values{{"adj1", 0.3}, {"adj2", kNaN}, {"adj3", -kInf}, {"big", 7}};
  EXPECT_EQ(adjust_value_lookup(values, "adj1"), 0.3);
  EXPECT_EQ(adjust_value_lookup(values, "ADJ1"), std::nullopt);
  EXPECT_EQ(adjust_value_lookup(values, "adj"), std::nullopt);
  EXPECT_EQ(adjust_read(values, "adj1", 0.5, 0, 1), 0.3);
  EXPECT_EQ(adjust_read(values, "adj2", 0.5, 0, 1), 0.5);   // NaN counts as absent
  EXPECT_EQ(adjust_read(values, "adj3", 0.5, 0, 1), 0.5);   // so does an infinity
  EXPECT_EQ(adjust_read(values, "big", 0.5, 0, 1), 1.0);
  // The default goes through the same limits as a stored value, so -3 comes back as 0.
  EXPECT_EQ(adjust_read(values, "none", -3, 0, 1), 0.0);
  // With crossed bounds the upper one wins: the value stands at 5 after the lower bound, then
  // drops to 1. The reverse order would end on the lower bound.
  EXPECT_EQ(pin(2, 5, 1), 1.0);  // lower bound first, then the upper one
}

TEST(ShapeUnits, LongerSideOverShorterAndSquareForBadRatios) {
  struct Case {
    // The shorter side is 1 unit and the longer one is capped at 1e12. The widening factor s is
    // the ratio itself from 1 upwards, without that cap, and 1 for tall or unusable boxes.
    double ratio, w, h, s;
  } cases[] = {
      {1, 1, 1, 1},         {2, 2, 1, 2},          {0.5, 1, 2, 1},      {0, 1, 1, 1},
      {-1, 1, 1, 1},        {kNaN, 1, 1, 1},       {kInf, 1, 1, 1},     {1e15, 1e12, 1, 1e15},
      {1e-15, 1, 1e12, 1},  {-kInf, 1, 1, 1},
  };
  for (const auto& c : cases) {
    const ShapeUnits u = shape_units(c.ratio);
    EXPECT_EQ(u.w, c.w) << c.ratio;
    EXPECT_EQ(u.h, c.h) << c.ratio;
    EXPECT_EQ(widening_factor(c.ratio), c.s) << c.ratio;
  }
}

TEST(PathArcTo, FullTurnFromPiIsFourQuarterCubics) {
  ShapePathBuilder b(1, 1);
  b.move_to(0, 0.5);
  // Angle pi is the leftmost point, so starting at (0, 0.5) with radii 0.5 puts the centre at
  // (0.5, 0.5). The positive sweep goes up first.
  path_arc_to(b, 0.5, 0.5, kPi, 2 * kPi);
  // The arm is 4/3 * tan(a quarter of the piece's angle) * radius, here about 0.276.
  const double k = 4.0 / 3.0 * std::tan(kPi / 8) * 0.5;  // the quarter's control arm
  const PresetGeometryPath expected = {
      path_move(0, 0.5),
      path_cubic(0, 0.5 - k, 0.5 - k, 0, 0.5, 0),
      path_cubic(0.5 + k, 0, 1, 0.5 - k, 1, 0.5),
      path_cubic(1, 0.5 + k, 0.5 + k, 1, 0.5, 1),
      path_cubic(0.5 - k, 1, 0, 0.5 + k, 0, 0.5),
  };
  EXPECT_TRUE(paths_match(b.commands(), expected, 1e-12));
}

TEST(PathArcTo, ZeroSweepIsOneDegenerateCubic) {
  ShapePathBuilder b(1, 1);
  b.move_to(1, 0.5);
  path_arc_to(b, 0.5, 0.5, 0, 0);
  // Even an empty sweep appends a cubic, with all its points on the start, so the number of
  // commands does not fall to the move alone.
  ASSERT_EQ(b.commands().size(), 2u);
  EXPECT_TRUE(paths_match({b.commands()[1]}, {path_cubic(1, 0.5, 1, 0.5, 1, 0.5)}, 1e-15));
}

TEST(PathArcTo, MapsVisualAnglesOntoTheEllipseAndScalesByTheBuilder) {
  // On an ellipse twice as wide as high, the visual angle 45 degrees is the direction of the
  // point (1, 1) from the centre, not the parametric 45 degrees.
  ShapePathBuilder b(4, 2);
  b.move_to(4, 1);  // angle 0 of the ellipse centred (2, 1) with radii 2, 1
  path_arc_to(b, 2, 1, 0, kPi / 4);
  ASSERT_EQ(b.commands().size(), 2u);
  const auto end = testing::end_point(b.commands()[1]);
  // Converts the visual angle to the parametric one: atan2(2, 1) is about 63.4 degrees. The end is
  // then about (2.894, 1.894) in shape units, or (0.724, 0.947) as fractions.
  const double t = std::atan2(2 * std::sin(kPi / 4), std::cos(kPi / 4));
  EXPECT_NEAR(end.x, (2 + 2 * std::cos(t)) / 4, 1e-15);
  EXPECT_NEAR(end.y, (1 + std::sin(t)) / 2, 1e-15);
  // The end point's direction from the centre is the visual angle.
  EXPECT_NEAR(std::atan2(end.y * 2 - 1, end.x * 4 - 2), kPi / 4, 1e-12);
  // The builder reports its position in shape units, not as the stored fraction.
  EXPECT_NEAR(b.x(), 2 + 2 * std::cos(t), 1e-15);
}

TEST(PathArcTo, CutsAtQuarterTurnsInEitherDirection) {
  struct Case {
    double st, sw;
    size_t cubics;
  } cases[] = {
      {0, kPi / 2, 1},          {0, -kPi / 2, 1},     {kPi / 4, kPi / 2, 2},
      {kPi, -2 * kPi, 4},       {0, 3 * kPi, 6},      {0, 10 * kPi, 8},  // at most eight pieces
      {-kPi / 2, kPi / 2, 1},   {kPi / 2, -kPi, 2},
  };
  for (const auto& c : cases) {
    ShapePathBuilder b(1, 1);
    b.move_to(0, 0);
    path_arc_to(b, 1, 1, c.st, c.sw);
    EXPECT_EQ(b.commands().size() - 1, c.cubics) << c.st << " " << c.sw;
    // The last piece always ends on the arc's end angle.
    const double t1 = c.st + c.sw;
    const auto end = testing::end_point(b.commands().back());
    // The arc starts at the origin with radius 1, so its centre is (-cos st, -sin st), and the end
    // adds the unit vector of the end angle.
    EXPECT_NEAR(end.x, -std::cos(c.st) + std::cos(t1), 1e-12);
    EXPECT_NEAR(end.y, -std::sin(c.st) + std::sin(t1), 1e-12);
  }
}

// With no horizontal radius the arc collapses onto a vertical line. The loop reads all slots,
// including those a move does not use, so these must be finite too.
TEST(PathArcTo, ZeroRadiusKeepsTheAnglesAndStaysFinite) {
  ShapePathBuilder b(1, 1);
  b.move_to(0.25, 0.75);
  path_arc_to(b, 0, 0.5, 0, kPi);
  for (const auto& c : b.commands())
    for (double v : c.slots) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(testing::end_point(b.commands().back()).x, 0.25);
}

TEST(Polygons, EmittersCloseAndScale) {
  const PathPoint pts[] = {{0, 0}, {2, 0}, {2, 1}};
  EXPECT_TRUE(paths_match(polygon_from_shape_units(pts, 2, 1),
                          {path_move(0, 0), path_line(1, 0), path_line(1, 1), path_close()}));
  // No points give no commands at all, not a lone close.
  EXPECT_TRUE(polygon_from_fractions({}).empty());
  EXPECT_TRUE(paths_match(preset_regular_polygon(5),
                          testing::polygon({{0.5, 0},
                                            {0.97553, 0.34549},
                                            {0.79389, 0.90451},
                                            {0.20611, 0.90451},
                                            {0.02447, 0.34549}}),
                          5e-6));
}

}  // namespace
}  // namespace qp::geometry
