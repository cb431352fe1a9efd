/*
 * Checks the evaluator that turns a preset name, adjust values and a width-over-height ratio into
 * sub-paths, each with a fill mode, a stroke flag and drawing commands. The tests reach it mostly
 * through the eval helper, which records a failure and returns an empty list for an unknown name.
 * Coordinates are fractions of the box with y growing downwards, and may fall outside 0..1.
 * Results are compared with fixed points, with a second input that must draw alike, or with the
 * dispatcher's single outline.
 */
#include "geometry/guide_presets.h"

#include <gtest/gtest.h>

#include <limits>

#include "geometry/preset_geometry.h"
#include "path_expect.h"

namespace qp::geometry {
namespace {

using testing::count_tag;
using testing::end_point;
using testing::eval;
using testing::expect_point;
using testing::paths_match;
using testing::polygon;
using Fill = PresetPathFill;
using testing::kNaN;

TEST(GuidePresets, KnowsExactlyTenNames) {
  for (const char* name : {"arc", "cube", "ribbon2", "leftBrace", "rightBrace", "swooshArrow",
                           "foldedCorner", "wedgeRectCallout", "cloudCallout", "circularArrow"})
    EXPECT_TRUE(preset_geometry_eval_knows(name)) << name;
  for (const char* name : {"Arc", "arc ", "", "rect", "CUBE", "ribbon", "brace"})
    EXPECT_FALSE(preset_geometry_eval(name, {}, 1).has_value()) << '"' << name << '"';
}

TEST(GuidePresets, SubPathCountsAndModesAfterMerging) {
  struct Case {
    const char* name;
    // Stroke flag first, then fill mode. A part with {true, Fill::none} is outline only, which
    // lets the filled faces stay unstroked.
    std::vector<std::pair<bool, Fill>> parts;
  } cases[] = {
      {"arc", {{false, Fill::norm}, {true, Fill::none}}},
      {"cube",
       {{false, Fill::norm}, {false, Fill::darkenLess}, {false, Fill::lightenLess},
        {true, Fill::none}}},
      {"ribbon2", {{false, Fill::norm}, {false, Fill::darkenLess}, {true, Fill::none}}},
      {"leftBrace", {{false, Fill::norm}, {true, Fill::none}}},
      {"rightBrace", {{false, Fill::norm}, {true, Fill::none}}},
      {"swooshArrow", {{true, Fill::norm}}},
      {"foldedCorner", {{false, Fill::norm}, {false, Fill::darkenLess}, {true, Fill::none}}},
      {"wedgeRectCallout", {{true, Fill::norm}}},
      {"cloudCallout", {{true, Fill::norm}, {true, Fill::none}}},
      {"circularArrow", {{true, Fill::norm}}},
  };
  for (const auto& c : cases) {
    const auto parts = eval(c.name);
    // A fatal check, because the loop below indexes both lists with the same i.
    ASSERT_EQ(parts.size(), c.parts.size()) << c.name;
    for (size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i].stroked, c.parts[i].first) << c.name << " " << i;
      EXPECT_EQ(parts[i].fill, c.parts[i].second) << c.name << " " << i;
    }
    // The dispatcher takes only single sub-paths from the evaluator.
    if (parts.size() == 1) {
      // Reached by swooshArrow, wedgeRectCallout and circularArrow. The default tolerance of 0
      // demands identical coordinates, not merely close ones.
      EXPECT_TRUE(paths_match(*preset_geometry_path(c.name, {}, 1), parts[0].commands));
    }
  }
}

TEST(GuidePresets, ArcQuarterAndWholeEllipse) {
  const auto arc = eval("arc");
  const PresetGeometryPath filled = {
      path_move(0.5, 0), path_cubic(0.77614, 0, 1, 0.22386, 1, 0.5), path_line(0.5, 0.5),
      path_close()};
  EXPECT_TRUE(paths_match(arc[0].commands, filled, 1e-5));
  // The stroked part is the curve alone: the line to the centre and the close belong to the filled
  // wedge, so the straight edges get no stroke.
  EXPECT_TRUE(paths_match(arc[1].commands, {filled[0], filled[1]}, 1e-5));

  // Equal start and end angles mean a whole turn, not an empty arc: four quarter cubics that begin
  // and end at the rightmost point (1, 0.5).
  const auto whole = eval("arc", {{"adj1", 0}, {"adj2", 0}});
  EXPECT_EQ(whole[0].commands[0], path_move(1, 0.5));
  EXPECT_EQ(count_tag(whole[0].commands, PathTag::cubic), 4u);
  EXPECT_EQ(count_tag(whole[1].commands, PathTag::cubic), 4u);
  expect_point(whole[1].commands.back(), 1, 0.5, 1e-9);

  // 300 is pinned to 21599999 (just short of a whole turn).
  EXPECT_EQ(eval("arc", {{"adj1", 300}}), eval("arc", {{"adj1", 215.99999}}));
}

TEST(GuidePresets, CubeFaces) {
  const auto cube = eval("cube");
  EXPECT_TRUE(paths_match(cube[0].commands,
                          polygon({{0, 0.25}, {0.75, 0.25}, {0.75, 1}, {0, 1}})));
  EXPECT_EQ(count_tag(cube[3].commands, PathTag::move), 3u);
  const auto flat = eval("cube", {{"adj", 0}});
  EXPECT_TRUE(paths_match(flat[0].commands, polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}})));
  // With no depth the side face shrinks to zero width but keeps its four points and its close, so
  // the command count does not depend on the adjust value.
  EXPECT_TRUE(paths_match(flat[1].commands, polygon({{1, 0}, {1, 0}, {1, 1}, {1, 1}})));
}

TEST(GuidePresets, FoldedCornerRibbon2AndBraces) {
  const auto folded = eval("foldedCorner");
  EXPECT_TRUE(paths_match(folded[1].commands,
                          polygon({{0.83333, 1}, {0.86667, 0.86667}, {1, 0.83333}}), 1e-5));

  const auto ribbon = eval("ribbon2", {{"adj2", 0.1}});
  // 0.1 is below the lower limit and draws as 0.25. Half of that on either side of the middle
  // gives the 0.375 and 0.625 checked below.
  EXPECT_EQ(ribbon, eval("ribbon2", {{"adj2", 0.25}}));
  expect_point(ribbon[2].commands[3], 0.375, 0.16667);  // L(x2, y4)
  // The fold's last line runs to x9 = 0.625 of the width.
  EXPECT_NEAR(end_point(ribbon[2].commands.back()).x, 0.625, 1e-12);

  const auto left = eval("leftBrace", {}, 2);
  // The first quarter arc from the bottom-right corner has radii 0.5 of the width and 0.08333
  // of the height.
  expect_point(left[0].commands[1], 0.5, 1 - 0.08333);
  EXPECT_EQ(left[0].commands.back().tag, PathTag::close);
  // The stroked brace stays open; a close here would draw a line between its two ends.
  EXPECT_NE(left[1].commands.back().tag, PathTag::close);
  const auto right = eval("rightBrace");
  EXPECT_EQ(right[0].commands[0], path_move(0, 0));
}

TEST(GuidePresets, SwooshArrowPins) {
  const auto swoosh = eval("swooshArrow", {{"adj1", 0}, {"adj2", 5}}, 2);
  // The tag is checked first because end_point picks its slots by tag: the last pair of a
  // quadratic is slots 2 and 3.
  ASSERT_EQ(swoosh[0].commands[1].tag, PathTag::quadratic);
  expect_point(swoosh[0].commands[1], 0.3, 0.125, 1e-15);
  EXPECT_EQ(swoosh, eval("swooshArrow", {{"adj1", 0.00001}, {"adj2", 1.4}}, 2));
}

TEST(GuidePresets, WedgeRectCalloutTail) {
  // Plain auto copies the commands out of the temporary list that eval returns; a reference would
  // dangle after this statement.
  const auto tail = eval("wedgeRectCallout")[0].commands;
  ASSERT_EQ(tail.size(), 17u);
  // Entries 9 to 11 run right to left along the bottom edge: base, tip, base. The tip's y of 1.125
  // lies below the box.
  expect_point(tail[9], 0.41667, 1);
  expect_point(tail[10], 0.29167, 1.125);
  expect_point(tail[11], 0.16667, 1);

  // A tie is horizontal; a non-positive dxPos puts the tail on the left.
  const auto tie = eval("wedgeRectCallout", {{"adj1", 0}, {"adj2", 0}})[0].commands;
  expect_point(tie[13], 0, 0.41667);
  expect_point(tie[14], 0.5, 0.5, 1e-15);
  expect_point(tie[15], 0, 0.16667);

  // NaN counts as absent; a name differing only in case is ignored; the tip is not pinned.
  EXPECT_EQ(eval("wedgeRectCallout", {{"adj1", kNaN}}), eval("wedgeRectCallout"));
  EXPECT_EQ(eval("wedgeRectCallout", {{"Adj1", 3}}), eval("wedgeRectCallout"));
  // A large positive horizontal offset moves the tail to the right edge, whose tip is entry 6. The
  // wider tolerance suits a coordinate near a million.
  const auto far = eval("wedgeRectCallout", {{"adj1", 1e6}, {"adj2", 0}})[0].commands;
  expect_point(far[6], 0.5 + 1e6, 0.5, 1e-3);
}

TEST(GuidePresets, BadRatiosGiveTheSquareBox) {
  for (const char* name : {"arc", "cube", "ribbon2", "leftBrace", "swooshArrow", "foldedCorner",
                           "wedgeRectCallout", "cloudCallout", "circularArrow"})
    for (double ratio : {0.0, -1.0, kNaN, std::numeric_limits<double>::infinity()})
      EXPECT_EQ(eval(name, {}, ratio), eval(name, {}, 1)) << name << " " << ratio;
}

}  // namespace
}  // namespace qp::geometry
