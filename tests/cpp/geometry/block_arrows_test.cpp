/*
 * Checks the outlines of the block arrow presets, with points given as fractions of the box width
 * and height. Each test draws a preset by name with adjust values and a box ratio, then compares
 * the path with a literal polygon or reads single end points. Together the cases show how lengths
 * follow the ratio, in what order values are pinned, and which presets keep one outline whatever
 * they are given.
 */
#include "geometry/block_arrows.h"

#include <gtest/gtest.h>

#include <limits>

#include "geometry/preset_geometry.h"
#include "path_expect.h"

namespace qp::geometry {
namespace {

using testing::draw;
using testing::end_point;
using testing::paths_match;
using testing::polygon;
using testing::kNaN;

TEST(BlockArrows, StraightArrowsTurnTheRightArrow) {
  struct Case {
    const char* name;
    AdjustValues values;
    // Head length adj2 counts in shorter sides. With the default 0.5 at ratio 0.5, upArrow's head
    // takes 0.5 * 0.5 = 0.25 of the height; leftArrow's 3 at ratio 2 is pinned to 2, which is the
    // whole width. A NaN ratio gives the outline of a square box.
    double ratio;
    PresetGeometryPath expected;
  } cases[] = {
      {"upArrow", {}, 0.5,
       polygon({{0.25, 1}, {0.25, 0.25}, {0, 0.25}, {0.5, 0}, {1, 0.25}, {0.75, 0.25},
                {0.75, 1}})},
      {"leftArrow", {{"adj1", 0.4}, {"adj2", 3}}, 2,
       polygon({{1, 0.3}, {1, 0.3}, {1, 0}, {0, 0.5}, {1, 1}, {1, 0.7}, {1, 0.7}})},
      {"rightArrow", {{"adj1", 2}}, kNaN,
       polygon({{0, 0}, {0.5, 0}, {0.5, 0}, {1, 0.5}, {0.5, 1}, {0.5, 1}, {0, 1}})},
      {"downArrow", {}, 1,
       polygon({{0.25, 0}, {0.25, 0.5}, {0, 0.5}, {0.5, 1}, {1, 0.5}, {0.75, 0.5}, {0.75, 0}})},
      // A wide box does not lengthen an up arrow's head: f is 1 there, so the head is pinned
      // to the whole height.
      {"upArrow", {{"adj2", 3}}, 4,
       polygon({{0.25, 1}, {0.25, 1}, {0, 1}, {0.5, 0}, {1, 1}, {0.75, 1}, {0.75, 1}})},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(paths_match(draw(c.name, c.values, c.ratio), c.expected, 1e-15)) << c.name;
}

TEST(BlockArrows, DoubleArrowsAreFixed) {
  const auto left_right =
      polygon({{0, 0.5}, {0.25, 0}, {0.25, 0.25}, {0.75, 0.25}, {0.75, 0}, {1, 0.5}, {0.75, 1},
               {0.75, 0.75}, {0.25, 0.75}, {0.25, 1}});
  const auto up_down =
      polygon({{0.5, 0}, {1, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {1, 0.75}, {0.5, 1}, {0, 0.75},
               {0.25, 0.75}, {0.25, 0.25}, {0, 0.25}});
  // The ratio and the adjust values both vary here, yet the same two literal outlines must come
  // out on each pass.
  for (double ratio : {1.0, 3.0, 0.2}) {
    EXPECT_TRUE(paths_match(draw("leftRightArrow", {{"adj1", 0.9}, {"adj2", 0.1}}, ratio),
                            left_right));
    EXPECT_TRUE(paths_match(draw("upDownArrow", {{"adj1", 0.9}}, ratio), up_down));
  }
}

TEST(BlockArrows, ChevronAndHomePlate) {
  // The point's length is in shorter sides, so at ratio 2 the default takes 0.25 of the width and
  // the point starts at 0.75.
  EXPECT_TRUE(paths_match(draw("chevron", {}, 2),
                          polygon({{0, 0}, {0.75, 0}, {1, 0.5}, {0.75, 1}, {0, 1}, {0.25, 0.5}})));
  // At ratio 0.5 the width is the shorter side, so 0.3 applies to it directly and the point starts
  // at 1 - 0.3 = 0.7.
  EXPECT_TRUE(paths_match(draw("homePlate", {{"adj", 0.3}}, 0.5),
                          polygon({{0, 0}, {0.7, 0}, {1, 0.5}, {0.7, 1}, {0, 1}})));
  // -2 is pinned to 0, which flattens the point and the notch onto the box edges, but the outline
  // keeps its six points.
  EXPECT_TRUE(paths_match(draw("chevron", {{"adj", -2}}, 1),
                          polygon({{0, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0, 1}, {0, 0.5}})));
}

TEST(BlockArrows, BentArrowKeepsShapeUnitLengthsAsTheBoxWidens) {
  const auto square = draw("bentArrow", {}, 1);
  ASSERT_EQ(square.size(), 12u);
  // Only eleven entries for twelve commands: the last one is the close, which is checked by its
  // tag.
  const PathPoint expected_ends[] = {{0, 1},         {0, 0.5625},  {0.4375, 0.125}, {0.75, 0.125},
                                     {0.75, 0},      {1, 0.25},    {0.75, 0.5},     {0.75, 0.375},
                                     {0.4375, 0.375}, {0.25, 0.5625}, {0.25, 1}};
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_NEAR(end_point(square[i]).x, expected_ends[i].x, 1e-15) << i;
    EXPECT_NEAR(end_point(square[i]).y, expected_ends[i].y, 1e-15) << i;
  }
  // Commands 2 and 9 are the outer and inner bends of the shaft.
  EXPECT_EQ(square[2].tag, PathTag::cubic);
  EXPECT_EQ(square[9].tag, PathTag::cubic);
  EXPECT_EQ(square[11].tag, PathTag::close);

  const auto wide = draw("bentArrow", {}, 2);
  // Twice the width halves the x fractions: the bend ends at 0.4375 / 2 = 0.21875, and the head,
  // 0.25 / 2 = 0.125 long, starts at 0.875. Heights stay as they were.
  EXPECT_NEAR(end_point(wide[2]).x, 0.21875, 1e-15);
  EXPECT_NEAR(end_point(wide[3]).x, 0.875, 1e-15);
  EXPECT_NEAR(end_point(wide[5]).x, 1, 1e-15);
  EXPECT_NEAR(end_point(wide[5]).y, 0.25, 1e-15);
}

TEST(BlockArrows, BentArrowPinsInOrder) {
  // adj1 is pinned to twice adj2 after adj2 is pinned; adj4 to what is left of the box.
  const auto p = draw("bentArrow", {{"adj1", 9}, {"adj2", 0.1}, {"adj3", 0.5}, {"adj4", 9}}, 1);
  // th = 0.2, dh2 = 0, bs = min(1 - 0.5, 1 - 0) = 0.5: the bend radius is 0.5.
  EXPECT_NEAR(end_point(p[1]).y, 0.5, 1e-15);  // y5 = dh2 + bd
  // The bend radius is the same across as down, so its end lies at x = 0.5 too.
  EXPECT_NEAR(end_point(p[2]).x, 0.5, 1e-15);
  EXPECT_NEAR(end_point(p[10]).x, 0.2, 1e-15);  // the shaft's width th
}

}  // namespace
}  // namespace qp::geometry
