#include "geometry/arc_to_cubic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qp::geometry {
namespace {

using Cubic = model::GeometryPathCommand::Cubic;

PathPoint at(const Cubic& c, const PathPoint& start, double u) {
  double v = 1 - u;
  double a = v * v * v, b = 3 * v * v * u, d = 3 * v * u * u, e = u * u * u;
  return {a * start.x + b * c.cp1x + d * c.cp2x + e * c.x,
          a * start.y + b * c.cp1y + d * c.cp2y + e * c.y};
}

TEST(ArcToCubic, SegmentCounts) {
  struct Case {
    double wR, hR, stAng, swAng;
    size_t segments;
  } cases[] = {
      {50, 50, 0, 5400000, 1},   {50, 50, 0, 21600000, 4}, {50, 50, 0, -5400000, 1},
      {50, 50, 0, 0, 0},         {50, 50, 0, 5400001, 2},  {50, 25, 1000000, 10800000, 2},
      {50, 50, 0, 43200000, 8},  {50, 50, -5400000, 2700000, 1},
  };
  for (const auto& c : cases) {
    auto arc = arc_to_cubics({0.5, 0.5}, c.wR, c.hR, c.stAng, c.swAng, 100, 100, 2048);
    ASSERT_TRUE(arc.has_value());
    EXPECT_EQ(arc->cubics.size(), c.segments) << c.swAng;
  }
}

TEST(ArcToCubic, QuarterCircleEndsWhereExpected) {
  // From the rightmost point of a circle of radius 50 about (50, 50) in a 100 by 100 box, a
  // quarter turn clockwise in screen coordinates ends at the bottom.
  auto arc = arc_to_cubics({1.0, 0.5}, 50, 50, 0, 5400000, 100, 100, 2048);
  ASSERT_TRUE(arc.has_value());
  ASSERT_EQ(arc->cubics.size(), 1u);
  const Cubic& c = arc->cubics[0];
  const double k = 4.0 / 3.0 * std::tan(std::numbers::pi / 8) * 0.5;
  EXPECT_NEAR(c.x, 0.5, 1e-12);
  EXPECT_NEAR(c.y, 1.0, 1e-12);
  EXPECT_NEAR(c.cp1x, 1.0, 1e-12);
  EXPECT_NEAR(c.cp1y, 0.5 + k, 1e-12);
  EXPECT_NEAR(c.cp2x, 0.5 + k, 1e-12);
  EXPECT_NEAR(c.cp2y, 1.0, 1e-12);
  EXPECT_NEAR(arc->end.x, 0.5, 1e-12);
  EXPECT_NEAR(arc->end.y, 1.0, 1e-12);

  // The same sweep the other way ends at the top.
  auto back = arc_to_cubics({1.0, 0.5}, 50, 50, 0, -5400000, 100, 100, 2048);
  ASSERT_TRUE(back.has_value());
  EXPECT_NEAR(back->end.x, 0.5, 1e-12);
  EXPECT_NEAR(back->end.y, 0.0, 1e-12);
}

// Every sampled point of every segment lies on the exact ellipse within the stated bound, and the
// segments start and end at the exact ellipse points of the parametric angles.
TEST(ArcToCubic, StaysWithinErrorBoundOfEllipse) {
  struct Case {
    double wR, hR, stAng, swAng, w, h;
  } cases[] = {
      {50, 50, 0, 21600000, 100, 100},       {80, 20, 1800000, 16200000, 200, 100},
      {10, 90, 20000000, -12000000, 100, 300}, {300, 40, 5400000, 30000000, 1000, 1000},
      {25, 25, 0, 1000, 100, 100},           {70, 35, 13000000, 7000000, 140, 70},
  };
  for (const auto& c : cases) {
    PathPoint start{0.3, 0.6};
    auto arc = arc_to_cubics(start, c.wR, c.hR, c.stAng, c.swAng, c.w, c.h, 2048);
    ASSERT_TRUE(arc.has_value());
    ASSERT_FALSE(arc->cubics.empty());
    const double rx = c.wR / c.w, ry = c.hR / c.h;
    // The centre from the polar start angle, independently of the converter.
    double s = std::fmod(c.stAng, 21600000.0);
    if (s < 0) s += 21600000.0;
    s = s / 60000.0 * std::numbers::pi / 180.0;
    const double t0 = std::atan2(std::sin(s) * c.wR, std::cos(s) * c.hR);
    const double cx = start.x - std::cos(t0) * rx, cy = start.y - std::sin(t0) * ry;
    const double bound = 2.8e-4 * std::max(rx, ry);

    PathPoint from = start;
    for (const Cubic& seg : arc->cubics) {
      for (int i = 0; i <= 64; ++i) {
        PathPoint p = at(seg, from, i / 64.0);
        double phi = std::atan2((p.y - cy) / ry, (p.x - cx) / rx);
        double ex = cx + rx * std::cos(phi), ey = cy + ry * std::sin(phi);
        ASSERT_LE(std::hypot(p.x - ex, p.y - ey), bound) << c.wR << "x" << c.hR << " i=" << i;
      }
      from = {seg.x, seg.y};
    }
    // The end point is the exact ellipse point at the polar end angle.
    double e = (c.stAng + c.swAng) / 60000.0 * std::numbers::pi / 180.0;
    double t1 = std::atan2(std::sin(e) * c.wR, std::cos(e) * c.hR);
    EXPECT_NEAR(arc->end.x, cx + rx * std::cos(t1), 1e-9);
    EXPECT_NEAR(arc->end.y, cy + ry * std::sin(t1), 1e-9);
  }
}

TEST(ArcToCubic, Budget) {
  // Four quarter turns need the arc's own unit and three more.
  EXPECT_TRUE(arc_to_cubics({0, 0}, 1, 1, 0, 21600000, 10, 10, 4).has_value());
  EXPECT_FALSE(arc_to_cubics({0, 0}, 1, 1, 0, 21600000, 10, 10, 3).has_value());
  // A sweep beyond pi/2 times the units fails before any conversion, even a zero-length one.
  EXPECT_FALSE(arc_to_cubics({0, 0}, 1, 1, 0, 5400001, 10, 10, 1).has_value());
  EXPECT_TRUE(arc_to_cubics({0, 0}, 1, 1, 0, 5400000, 10, 10, 1).has_value());
  EXPECT_FALSE(arc_to_cubics({0, 0}, 1, 1, 0, 1e30, 10, 10, 2048).has_value());
}

TEST(ArcToCubic, NonFiniteFails) {
  EXPECT_FALSE(arc_to_cubics({0, 0}, 1e308, 1, 0, 5400000, 1e-308, 10, 2048).has_value());
  EXPECT_FALSE(arc_to_cubics({1e308, 0}, 1e308, 1, 1000000, 5400000, 1e-10, 10, 2048).has_value());
}

}  // namespace
}  // namespace qp::geometry
