/*
 * Checks the dispatcher that maps a preset name, adjust values and a width-over-height ratio to
 * one outline, or to nothing when the name has no single outline. Most tests go through the draw
 * helper, which fails on a missing outline, and compare the commands with polygons or curves given
 * in fractions of the box. Adjust values that measure a length are taken against the shorter side,
 * so the ratio decides how one value splits into a horizontal and a vertical fraction. Unusable
 * ratios must draw as ratio 1.
 */
#include "geometry/preset_geometry.h"

#include <gtest/gtest.h>

#include <limits>

#include "path_expect.h"

namespace qp::geometry {
namespace {

using testing::draw;
using testing::paths_match;
using testing::polygon;
using testing::kNaN;
using testing::kInf;

// Corners run clockwise from the top left, and the comparison depends on that order as well as on
// the starting corner.
const PresetGeometryPath kRect = polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});

TEST(PresetGeometryPath, RectangleLineAndEllipseAreExactAndAliasesMatch) {
  for (double ratio : {1.0, 0.5, 3.0, 0.0, -1.0, kNaN, kInf}) {
    EXPECT_TRUE(paths_match(draw("rect", {}, ratio), kRect)) << ratio;
    EXPECT_TRUE(paths_match(draw("textBox", {}, ratio), kRect));
    EXPECT_TRUE(paths_match(draw("flowChartMagneticDrum", {}, ratio), kRect));
  }
  const PresetGeometryPath line = {path_move(0, 0), path_line(1, 1)};
  EXPECT_TRUE(paths_match(draw("line"), line));
  EXPECT_TRUE(paths_match(draw("straightConnector1"), line));

  // Six commands: a move, four quarter cubics and a close. The control coordinate is 0.5 + 0.5 *
  // 0.55228 = 0.77614, and ratio 2 leaves it alone because both axes are stored as fractions.
  const PresetGeometryPath ellipse = draw("ellipse", {}, 2);
  ASSERT_EQ(ellipse.size(), 6u);
  EXPECT_EQ(ellipse[1], path_cubic(1, 0.7761423749153968, 0.7761423749153968, 1, 0.5, 1));
  EXPECT_EQ(ellipse[2], path_cubic(0.22385762508460322, 1, 0, 0.7761423749153968, 0, 0.5));
  // Drawn at ratio 1 against an ellipse drawn at ratio 2, so this also shows that the ratio has no
  // effect.
  EXPECT_TRUE(paths_match(draw("flowChartConnector"), ellipse));
}

TEST(PresetGeometryPath, DispatchIsByTheWholeCaseSensitiveName) {
  // Besides misspellings, the list holds cube, arc, ribbon2, leftBrace and rightBrace: the
  // evaluator knows them but gives several sub-paths, which cannot pass as one outline.
  for (const char* name :
       {"foo", "Rect", "RECT", "rect ", " rect", "", "ellipse2", "star9", "star", "star5x",
        "star-5", "star+", "cube", "arc", "ribbon2", "leftBrace", "rightBrace", "foldedCorner2",
        "can", "heart", "round2SameRect", "Arc", "swooshArrow "})
    EXPECT_FALSE(preset_geometry_path(name, {}, 1).has_value()) << '"' << name << '"';
  // Names the evaluator draws as one sub-path come through it.
  for (const char* name : {"swooshArrow", "wedgeRectCallout", "circularArrow"})
    EXPECT_TRUE(preset_geometry_path(name, {}, 1).has_value()) << name;
  // foldedCorner and cloudCallout have their own single outline here.
  EXPECT_EQ(draw("foldedCorner").size(), 10u);
  EXPECT_TRUE(preset_geometry_path("cloudCallout", {}, 1).has_value());
}

TEST(PresetGeometryPath, BadRatiosDrawEveryNameInTheSquareBox) {
  const AdjustValues values{{"adj", 0.3}, {"adj1", 0.2}, {"adj2", 0.4}, {"adj3", 0.1}};
  for (std::string_view name : preset_drawn_names()) {
    const auto square = preset_geometry_path(name, values, 1);
    for (double ratio : {0.0, -1.0, kNaN, kInf, -kInf}) {
      const auto p = preset_geometry_path(name, values, ratio);
      // A name without an outline at ratio 1 must have none at the bad ratios either. The check is
      // fatal, so square holds a value whenever p does below.
      ASSERT_EQ(p.has_value(), square.has_value()) << name;
      if (p) {
        // At tolerance 0 the helper tests a != e, so a NaN coordinate fails even if both outlines
        // contain it.
        EXPECT_TRUE(paths_match(*p, *square)) << name << " " << ratio;
      }
    }
  }
}

TEST(PresetGeometryPath, StarNamesParseWithPlusAndLeadingZeros) {
  EXPECT_TRUE(paths_match(draw("star05"), draw("star5")));
  EXPECT_TRUE(paths_match(draw("star+5"), draw("star5")));
  EXPECT_TRUE(paths_match(draw("star+0032"), draw("star32")));
}

TEST(PresetGeometryPath, SimpleOutlinesPinTheirAdjustValues) {
  struct Case {
    const char* name;
    AdjustValues values;
    // Width over height. At ratio 2 the box is 2 by 1 units, so the parallelogram's default 0.25
    // becomes 0.25 / 2 = 0.125 of the width. At 0.5 the octagon's 0.25 stays 0.25 across but
    // becomes 0.125 down.
    double ratio;
    PresetGeometryPath expected;
  } cases[] = {
      {"triangle", {}, 1, polygon({{0.5, 0}, {1, 1}, {0, 1}})},
      {"triangle", {{"adj", -1}}, 1, polygon({{0, 0}, {1, 1}, {0, 1}})},
      {"triangle", {{"adj", kNaN}}, 1, polygon({{0.5, 0}, {1, 1}, {0, 1}})},
      {"isosTriangle", {{"adj", 0.25}}, 2, polygon({{0.25, 0}, {1, 1}, {0, 1}})},
      {"rtTriangle", {{"adj", 0.3}}, 2, polygon({{0, 0}, {1, 1}, {0, 1}})},
      {"diamond", {}, 3, polygon({{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}})},
      {"flowChartDecision", {}, 1, polygon({{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}})},
      {"parallelogram", {{"adj", 3}}, 0.5, polygon({{1, 0}, {1, 0}, {0, 1}, {0, 1}})},
      {"parallelogram", {}, 2, polygon({{0.125, 0}, {1, 0}, {0.875, 1}, {0, 1}})},
      {"parallelogram", {{"adj", 3}}, 2, polygon({{1, 0}, {1, 0}, {0, 1}, {0, 1}})},
      {"trapezoid", {}, 1, polygon({{0.25, 0}, {0.75, 0}, {1, 1}, {0, 1}})},
      {"trapezoid", {{"adj", 9}}, 4, polygon({{0.5, 0}, {0.5, 0}, {1, 1}, {0, 1}})},
      {"octagon", {}, kNaN,
       polygon({{0.29289, 0}, {0.70711, 0}, {1, 0.29289}, {1, 0.70711}, {0.70711, 1},
                {0.29289, 1}, {0, 0.70711}, {0, 0.29289}})},
      {"octagon", {{"adj", 0.25}}, 0.5,
       polygon({{0.25, 0}, {0.75, 0}, {1, 0.125}, {1, 0.875}, {0.75, 1}, {0.25, 1}, {0, 0.875},
                {0, 0.125}})},
  };
  // Pinned shapes keep coinciding points: a trapezoid with adj 9 has both top corners at 0.5. The
  // helper compares command counts, so dropping a duplicate would fail.
  for (const auto& c : cases)
    EXPECT_TRUE(paths_match(draw(c.name, c.values, c.ratio), c.expected, 1e-12)) << c.name;
}

TEST(PresetGeometryPath, HexagonDefaultsSitJustInsideTheBox) {
  // Half of 1.1547 * sin(60 degrees), which falls just short of 0.5 because the factor has been
  // rounded down.
  const double dy = 0.49999976687494574;
  // The tolerance is finer than the spacing of doubles from 0.5 upwards, so those coordinates must
  // match exactly; only smaller ones have room for a rounding error.
  EXPECT_TRUE(paths_match(draw("hexagon", {}, 2),
                          polygon({{0.125, 0.5 - dy}, {0.875, 0.5 - dy}, {1, 0.5},
                                   {0.875, 0.5 + dy}, {0.125, 0.5 + dy}, {0, 0.5}}),
                          1e-16));
  // "vf" squeezes it vertically and is pinned to 0..1.1547.
  const auto flat = draw("hexagon", {{"vf", 0.0}, {"adj", 0.0}});
  EXPECT_TRUE(paths_match(flat, polygon({{0, 0.5}, {1, 0.5}, {1, 0.5}, {1, 0.5}, {0, 0.5}, {0, 0.5}})));
  // 5 is pinned to 1.1547, which is also the default.
  EXPECT_TRUE(paths_match(draw("hexagon", {{"vf", 5}}), draw("hexagon")));
}

TEST(PresetGeometryPath, RegularPolygonsStretchWithTheBox) {
  const auto pentagon = polygon({{0.5, 0}, {0.97553, 0.34549}, {0.79389, 0.90451},
                                 {0.20611, 0.90451}, {0.02447, 0.34549}});
  // The expected values have five decimals, so half a unit of the last one is allowed.
  EXPECT_TRUE(paths_match(draw("pentagon", {}, 1), pentagon, 5e-6));
  EXPECT_TRUE(paths_match(draw("flowChartOffpageConnector", {}, 3), pentagon, 5e-6));
  // One command for each vertex plus the close: 7 + 1 = 8.
  EXPECT_EQ(draw("heptagon").size(), 8u);
  EXPECT_EQ(draw("decagon").size(), 11u);
  EXPECT_EQ(draw("dodecagon").size(), 13u);
}

TEST(PresetGeometryPath, RoundedRectangleRadiiFollowTheShorterSide) {
  // One minus the usual quarter-circle factor 0.55228: how far a control point lies from the
  // corner, as a share of the radius.
  constexpr double c = 0.44771525016920644;
  // Takes the radius as a fraction of the width and of the height, since a circular corner gives
  // two different fractions in a box that is not square.
  auto expected = [&](double rx, double ry) {
    return PresetGeometryPath{
        path_move(rx, 0),
        path_line(1 - rx, 0),
        path_cubic(1 - c * rx, 0, 1, c * ry, 1, ry),
        path_line(1, 1 - ry),
        path_cubic(1, 1 - c * ry, 1 - c * rx, 1, 1 - rx, 1),
        path_line(rx, 1),
        path_cubic(c * rx, 1, 0, 1 - c * ry, 0, 1 - ry),
        path_line(0, ry),
        path_cubic(0, c * ry, c * rx, 0, rx, 0),
        path_close(),
    };
  };
  // The box is 2 by 1 units, so a radius of 0.2 is 0.1 of the width and 0.2 of the height.
  EXPECT_TRUE(paths_match(draw("roundRect", {{"adj", 0.2}}, 2), expected(0.1, 0.2), 1e-15));
  EXPECT_TRUE(paths_match(draw("roundRect", {}, 0.5), expected(0.16667, 0.083335), 1e-15));
  // A radius of 0.5 keeps its zero-length lines; larger values are pinned.
  EXPECT_TRUE(paths_match(draw("roundRect", {{"adj", 7}}, 1), expected(0.5, 0.5)));
  EXPECT_TRUE(paths_match(draw("roundRect", {}, kNaN), expected(0.16667, 0.16667)));
}

}  // namespace
}  // namespace qp::geometry
