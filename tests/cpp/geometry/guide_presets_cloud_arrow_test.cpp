#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "geometry/cloud_arcs.h"
#include "geometry/guide_presets.h"
#include "path_expect.h"

namespace qp::geometry {
namespace {

using testing::count_tag;
using testing::end_point;
using testing::eval;
using testing::expect_point;
using testing::kPi;

// The circles of a cloud sub-path after the cloud itself: (centre x, centre y, radius) in box
// fractions, read from each circle's start point and the point half a turn on.
struct Circle {
  double cx, cy, rx, ry;
};
std::vector<Circle> circles_after_cloud(const PresetGeometryPath& p) {
  std::vector<Circle> out;
  for (size_t i = 1; i + 2 < p.size(); ++i) {
    if (p[i].tag != PathTag::move) continue;
    const auto a = end_point(p[i]);
    const auto b = end_point(p[i + 2]);  // two quarter cubics on
    const auto c = end_point(p[i + 1]);  // a quarter on: the bottom point
    const double rx = (a.x - b.x) / 2;
    out.push_back({a.x - rx, a.y, rx, c.y - a.y});
  }
  return out;
}

TEST(CloudCallout, DefaultCloudBubblesAndInnerStrokes) {
  const auto cloud = eval("cloudCallout");
  ASSERT_EQ(cloud.size(), 2u);
  const auto& outline = cloud[0].commands;
  expect_point(outline[0], 0.09028, 0.33264);
  EXPECT_EQ(outline[0], path_move(3900.0 / 43200, 14370.0 / 43200));
  EXPECT_EQ(count_tag(outline, PathTag::move), 4u);
  EXPECT_EQ(count_tag(outline, PathTag::close), 4u);

  const auto circles = circles_after_cloud(outline);
  ASSERT_EQ(circles.size(), 3u);
  const Circle expected[] = {{0.29167, 1.125, 0.02778, 0.02778},
                             {0.30255, 1.09235, 0.05556, 0.05556},
                             {0.33100, 1.00699, 0.08333, 0.08333}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(circles[i].cx, expected[i].cx, 1e-5) << i;
    EXPECT_NEAR(circles[i].cy, expected[i].cy, 1e-5) << i;
    EXPECT_NEAR(circles[i].rx, expected[i].rx, 1e-5) << i;
    EXPECT_NEAR(circles[i].ry, expected[i].ry, 1e-5) << i;
  }

  EXPECT_FALSE(cloud[1].fill == PresetPathFill::norm);
  expect_point(cloud[1].commands[0], 0.10863, 0.60595);
  EXPECT_EQ(count_tag(cloud[1].commands, PathTag::move), 11u);
  EXPECT_EQ(count_tag(cloud[1].commands, PathTag::close), 0u);
}

TEST(CloudCallout, CloudStretchesWhileBubblesStayRound) {
  const auto square = eval("cloudCallout");
  const auto wide = eval("cloudCallout", {}, 2);
  // The cloud itself is the same in box fractions.
  for (size_t i = 0; i < square[0].commands.size() && square[0].commands[i].tag != PathTag::close;
       ++i)
    EXPECT_EQ(wide[0].commands[i], square[0].commands[i]) << i;
  EXPECT_EQ(wide[1], square[1]);
  // Radii 2777.78, 5555.56 and 8333.33 guide units: fractions of a 200000 x 100000 box.
  const auto circles = circles_after_cloud(wide[0].commands);
  ASSERT_EQ(circles.size(), 3u);
  const double radii[] = {2777.78, 5555.56, 8333.33};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(circles[i].rx * 200000, radii[i], 0.005);
    EXPECT_NEAR(circles[i].ry * 100000, radii[i], 0.005);
  }
}

TEST(CloudCallout, TipOnTheEllipseCentresAllBubblesOnIt) {
  const auto cloud = eval("cloudCallout", {{"adj1", 0.5}, {"adj2", 0}});
  const auto circles = circles_after_cloud(cloud[0].commands);
  ASSERT_EQ(circles.size(), 3u);
  for (const auto& c : circles) {
    EXPECT_NEAR(c.cx, 1, 1e-12);
    EXPECT_NEAR(c.cy, 0.5, 1e-12);
  }
}

TEST(CloudCallout, ConstantArcsAreThePresetDefinitions) {
  // Spot checks against the preset definition; the full table is compared with an installed
  // copy of the definitions by the Python geometry tests.
  EXPECT_EQ(kCloudArcs[0].wR, 6753);
  EXPECT_EQ(kCloudArcs[0].hR, 9190);
  EXPECT_EQ(kCloudArcs[0].st_ang, -11429249);
  EXPECT_EQ(kCloudArcs[0].sw_ang, 7426832);
  EXPECT_EQ(kCloudInnerStrokes[10].arc.sw_ang, 711490);
}

TEST(CircularArrow, DefaultOutline) {
  const auto arrow = eval("circularArrow");
  ASSERT_EQ(arrow.size(), 1u);
  const auto& p = arrow[0].commands;
  // move, two quarter cubics, four lines, the inner arc's cubics, close. The inner arc ends
  // within rounding of a quarter boundary, so it may carry one more, degenerate, piece.
  ASSERT_GE(p.size(), 10u);
  ASSERT_EQ(count_tag(p, PathTag::line), 4u);
  ASSERT_EQ(p[3].tag, PathTag::line);
  expect_point(p[0], 0.0625, 0.5);
  // Outer arc: radius 43750 guide units from 180 degrees, swinging 9825801.92.
  const double outer_end = kPi + 9825801.92 * kPi / 10800000;
  expect_point(p[2], 0.5 + 0.4375 * std::cos(outer_end), 0.5 + 0.4375 * std::sin(outer_end));
  expect_point(p[3], 0.97949, 0.37767);
  expect_point(p[4], 0.875, 0.5);
  expect_point(p[5], 0.72949, 0.37767);
  expect_point(p[6], 0.78756, 0.37767);
  // Inner arc: radius 31250 from 20217325.75 swinging -9417325.75, i.e. back to 180 degrees.
  const double inner_start = 20217325.75 * kPi / 10800000;
  EXPECT_NEAR(std::atan2(end_point(p[6]).y - 0.5, end_point(p[6]).x - 0.5) + 2 * kPi,
              inner_start, 1e-6);
  EXPECT_NEAR(std::hypot(end_point(p[6]).x - 0.5, end_point(p[6]).y - 0.5), 0.3125, 1e-6);
  const double inner_end = inner_start - 9417325.75 * kPi / 10800000;
  expect_point(p[p.size() - 2], 0.5 + 0.3125 * std::cos(inner_end),
               0.5 + 0.3125 * std::sin(inner_end));
  EXPECT_EQ(p.back().tag, PathTag::close);
}

TEST(CircularArrow, PinsAndDegenerateBands) {
  // enAng is pinned to 1, not 0.
  EXPECT_EQ(eval("circularArrow", {{"adj3", 0}}), eval("circularArrow", {{"adj3", 0.00001}}));
  // a5 is pinned to 25000 and a1 to twice that.
  EXPECT_EQ(eval("circularArrow", {{"adj5", 1}, {"adj1", 1}}),
            eval("circularArrow", {{"adj5", 0.25}, {"adj1", 0.5}}));
  // A band and arrowhead of zero width: degenerate but finite.
  for (const auto& values : {AdjustValues{{"adj5", 0}}, AdjustValues{{"adj1", 0}},
                             AdjustValues{{"adj3", 0}, {"adj4", 0}, {"adj2", 0}},
                             AdjustValues{{"adj3", 90}, {"adj4", 90}}}) {
    const auto arrow = eval("circularArrow", values);
    ASSERT_EQ(arrow.size(), 1u);
    for (const auto& c : arrow[0].commands)
      for (double v : c.slots) EXPECT_TRUE(std::isfinite(v));
  }
}

}  // namespace
}  // namespace qp::geometry
