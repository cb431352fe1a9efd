/*
 * Checks the callout and ribbon outlines: where a tail leaves the body, which edge carries it, and
 * how many commands of which kind are drawn. Points are box fractions, so an angle in a box that
 * is not square needs its x scaled by the ratio first. Many expectations pick commands by index,
 * so a builder that emits one command more or less shifts them.
 */
#include "geometry/callouts_ribbons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "geometry/preset_geometry.h"
#include "path_expect.h"

namespace qp::geometry {
namespace {

using testing::count_tag;
using testing::draw;
using testing::end_point;
using testing::expect_point;
using testing::paths_match;
constexpr double kDegrees = 180 / std::numbers::pi;

TEST(WedgeEllipseCallout, DefaultTailBelowTheBox) {
  const auto p = draw("wedgeEllipseCallout");
  ASSERT_EQ(p.size(), 8u);  // move, line, five cubics, close
  EXPECT_EQ(p[0].tag, PathTag::move);
  // The tip is the box centre plus the tail offsets: 0.5 - 0.20833 = 0.29167 and 0.5 + 0.625 =
  // 1.125.
  expect_point(p[0], 0.29167, 1.125);
  expect_point(p[1], 0.25428, 0.93546);
  // The arc runs from about 119.4 degrees round to 97.4 and crosses the quarter marks at 180, 270,
  // 360 and 90, which fits five pieces.
  EXPECT_EQ(count_tag(p, PathTag::cubic), 5u);
  expect_point(p[6], 0.43530, 0.99580);
  EXPECT_EQ(p[7].tag, PathTag::close);
  const double start = std::atan2(end_point(p[1]).y - 0.5, end_point(p[1]).x - 0.5) * kDegrees;
  EXPECT_NEAR(start, 119.43, 0.005);
}

TEST(WedgeEllipseCallout, SweepWithTheTipInsideTheEllipse) {
  const auto p = draw("wedgeEllipseCallout", {{"adj1", 0.1}, {"adj2", 0.1}}, 2);
  expect_point(p[0], 0.6, 0.6);
  // Angles in shape units (the box is 2 by 1).
  auto angle = [](const PathCommand& c) {
    return std::atan2(end_point(c).y - 0.5, (end_point(c).x - 0.5) * 2) * kDegrees;
  };
  double sweep = angle(p[p.size() - 2]) - angle(p[1]);
  // atan2 gives angles from -180 to 180, so the difference can be negative although the arc runs
  // forward; a full turn corrects it.
  if (sweep < 0) sweep += 360;
  EXPECT_NEAR(sweep, 342.09, 0.005);
}

TEST(WedgeRoundRectCallout, TailEdgeChoice) {
  const auto p = draw("wedgeRoundRectCallout");
  // The place for the tip comes up once per edge, at indexes 3, 8, 13 and 18 for top, right,
  // bottom and left.
  ASSERT_EQ(p.size(), 21u);
  EXPECT_TRUE(paths_match({p[0]}, {path_move(0, 0.16667)}, 1e-15));
  // The bottom edge: x2, the tip, x1.
  expect_point(p[12], 0.41667, 1);
  expect_point(p[13], 0.29167, 1.125);
  expect_point(p[14], 0.16667, 1);
  // The top, right and left edges repeat a base point in place of the tip (the tip lies left
  // of and below the centre, so the base points are at 2/12 across and 7/12 down).
  expect_point(p[3], 2.0 / 12, 0, 1e-15);
  expect_point(p[8], 1, 7.0 / 12, 1e-15);
  expect_point(p[18], 0, 7.0 / 12, 1e-15);

  // The tip is at (0.5 + 0.3, 0.5 - 0.1). In shape units it is 0.6 to the right and 0.1 up, so the
  // right edge carries the tail. As the tip is above the centre, the base points are at 2/12 and
  // 5/12 down.
  const auto right = draw("wedgeRoundRectCallout", {{"adj1", 0.3}, {"adj2", -0.1}}, 2);
  expect_point(right[7], 1, 0.16667);
  expect_point(right[8], 0.8, 0.4, 1e-15);
  expect_point(right[9], 1, 0.41667);
}

TEST(Callouts, TailOffsetsArePinnedToAHundred) {
  for (const char* name : {"wedgeEllipseCallout", "wedgeRoundRectCallout", "cloudCallout"}) {
    // adj1 tests the upper bound and adj2 the lower one; drawing the bound itself gives the
    // expected outline.
    EXPECT_TRUE(paths_match(draw(name, {{"adj1", 1e6}}), draw(name, {{"adj1", 100}}))) << name;
    EXPECT_TRUE(paths_match(draw(name, {{"adj2", -1e300}}), draw(name, {{"adj2", -100}})))
        << name;
  }
}

TEST(CloudCallout, CloudThenThreeBubbles) {
  const auto p = draw("cloudCallout");
  EXPECT_TRUE(paths_match({p[0]}, {path_move(3900.0 / 43200, 14370.0 / 43200)}, 1e-15));
  EXPECT_NEAR(p[0].slots[0], 0.09028, 1e-5);
  EXPECT_NEAR(p[0].slots[1], 0.33264, 1e-5);
  // One sub-path is the cloud and the other three are the bubbles.
  EXPECT_EQ(count_tag(p, PathTag::move), 4u);
  EXPECT_EQ(count_tag(p, PathTag::close), 4u);
  // Each bubble starts at its centre plus its radius and runs a full circle (four cubics).
  std::vector<size_t> moves;
  // Starting at 1 skips the cloud's own move, which leaves only the bubbles.
  for (size_t i = 1; i < p.size(); ++i)
    if (p[i].tag == PathTag::move) moves.push_back(i);
  ASSERT_EQ(moves.size(), 3u);
  const double radii[] = {1.0 / 36, 1.0 / 18, 1.0 / 12};
  for (size_t k = 0; k < 3; ++k) {
    const auto start = end_point(p[moves[k]]);
    const auto half = end_point(p[moves[k] + 2]);  // after two quarter arcs
    // Half a turn on, the point is at the centre minus the radius, so the distance is twice the
    // radius.
    EXPECT_NEAR((start.x - half.x) / 2, radii[k], 1e-12) << k;
    EXPECT_NEAR(start.y, half.y, 1e-12);
  }
  // The smallest bubble is centred on the tail's tip.
  expect_point(p[moves[0]], 0.29167 + 1.0 / 36, 1.125);
}

TEST(Ribbons, RibbonAndEllipseRibbon) {
  const auto ribbon = draw("ribbon");
  ASSERT_EQ(ribbon.size(), 25u);
  EXPECT_EQ(ribbon[0], path_move(0, 0));
  EXPECT_EQ(ribbon[1], path_line(0.34375, 0));
  EXPECT_EQ(count_tag(ribbon, PathTag::cubic), 10u);  // four half turns and two quarters
  // The notches are searched for among the line ends, so the check does not depend on their index.
  bool left_notch = false, right_notch = false;
  for (const auto& c : ribbon) {
    if (c.tag != PathTag::line) continue;
    const auto q = end_point(c);
    left_notch |= std::fabs(q.x - 0.125) < 1e-12 && std::fabs(q.y - 0.41667) < 1e-5;
    right_notch |= std::fabs(q.x - 0.875) < 1e-12 && std::fabs(q.y - 0.41667) < 1e-5;
  }
  EXPECT_TRUE(left_notch);
  EXPECT_TRUE(right_notch);

  const auto ellipse = draw("ellipseRibbon");
  ASSERT_EQ(ellipse.size(), 15u);
  EXPECT_EQ(count_tag(ellipse, PathTag::quadratic), 6u);
  EXPECT_TRUE(paths_match({ellipse[0], ellipse[1]},
                          {path_move(0, 0), path_quadratic(0.1875, 0.09375, 0.375, 0.1171875)}));
  // adj3 may not exceed adj1 here, so 0.5 is pinned to 0.1 and both calls draw the same path.
  EXPECT_TRUE(paths_match(draw("ellipseRibbon", {{"adj1", 0.1}, {"adj3", 0.5}}),
                          draw("ellipseRibbon", {{"adj1", 0.1}, {"adj3", 0.1}})));
}

}  // namespace
}  // namespace qp::geometry
