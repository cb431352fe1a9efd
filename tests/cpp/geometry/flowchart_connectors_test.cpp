/*
 * Checks the flowchart shapes and the connectors against literal paths in box fractions. The
 * flowchart shapes tested here keep their outline whatever adjust value is given, and so do the
 * curved connectors. The bent ones take adj1 for their first bend. Connector paths stay open, so
 * they are compared without a closing command.
 */
#include "geometry/flowchart_connectors.h"

#include <gtest/gtest.h>

#include "geometry/preset_geometry.h"
#include "path_expect.h"

namespace qp::geometry {
namespace {

using testing::draw;
using testing::paths_match;
using testing::polygon;

// Builds a move followed by lines and adds no close. It needs at least one point, since points[0]
// is read before the loop.
PresetGeometryPath open_path(std::vector<PathPoint> points) {
  PresetGeometryPath out{path_move(points[0].x, points[0].y)};
  for (size_t i = 1; i < points.size(); ++i) out.push_back(path_line(points[i].x, points[i].y));
  return out;
}

TEST(Flowchart, TerminatorIsAStadiumWhateverTheAdjustValue) {
  const auto wide = draw("flowChartTerminator", {{"adj", 0.1}}, 2);
  ASSERT_EQ(wide.size(), 10u);
  // The corner radius is half the shorter side, so at ratio 2 it takes 0.5 / 2 = 0.25 of the
  // width.
  EXPECT_EQ(wide[0], path_move(0.25, 0));
  EXPECT_EQ(wide[1], path_line(0.75, 0));
  EXPECT_TRUE(paths_match(wide, preset_round_rect(0.5, 2)));
  const auto square = draw("flowChartTerminator");
  EXPECT_EQ(square[0], path_move(0.5, 0));
  // In a square box the two corners meet at the middle, but the top edge is still emitted as a
  // line of zero length.
  EXPECT_EQ(square[1], path_line(0.5, 0));
}

TEST(Flowchart, InputOutputIsAFixedParallelogram) {
  const auto expected = polygon({{0.25, 0}, {1, 0}, {0.75, 1}, {0, 1}});
  // The slant is a quarter of the width at ratio 3 as well as at 0.2, and both names share one
  // outline.
  EXPECT_TRUE(paths_match(draw("flowChartInputOutput", {{"adj", 0.9}}, 3), expected));
  EXPECT_TRUE(paths_match(draw("flowChartManualInput", {}, 0.2), expected));
}

TEST(Connectors, BentConnectorsRunThroughFixedMiddlePoints) {
  struct Case {
    const char* name;
    // adj1 is pinned to 0..1, so 7 puts the first bend at x = 1 and -1 puts it at 0. In
    // bentConnector3 the later point stays at (1/3, 2/3) either way, while in bentConnector2 both
    // bends move.
    AdjustValues values;
    PresetGeometryPath expected;
  } cases[] = {
      {"bentConnector2", {}, open_path({{0, 0}, {0.5, 0}, {0.5, 1}, {1, 1}})},
      {"bentConnector2", {{"adj1", 0.2}}, open_path({{0, 0}, {0.2, 0}, {0.2, 1}, {1, 1}})},
      {"bentConnector3", {}, open_path({{0, 0}, {0.5, 0}, {1.0 / 3, 2.0 / 3}, {1, 1}})},
      {"bentConnector3", {{"adj1", 7}}, open_path({{0, 0}, {1, 0}, {1.0 / 3, 2.0 / 3}, {1, 1}})},
      {"bentConnector4", {{"adj1", 0.3}},
       open_path({{0, 0}, {0.3, 0}, {0.25, 0.5}, {0.75, 0.5}, {1, 1}})},
      {"bentConnector5", {{"adj1", -1}},
       open_path({{0, 0}, {0, 0}, {0.2, 0.4}, {0.6, 0.4}, {0.6, 0.8}, {1, 1}})},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(paths_match(draw(c.name, c.values, 2), c.expected, 1e-15)) << c.name;
}

TEST(Connectors, CurvedConnectorsIgnoreAdjustValues) {
  EXPECT_TRUE(paths_match(draw("curvedConnector2", {{"adj1", 0.1}}),
                          {path_move(0, 0), path_cubic(0.5, 0, 0.5, 1, 1, 1)}));
  // The builder's argument is the number at the end of the preset name.
  EXPECT_TRUE(paths_match(preset_curved_connector(2), draw("curvedConnector2")));
  EXPECT_TRUE(paths_match(draw("curvedConnector3", {{"adj1", 0.9}}),
                          {path_move(0, 0), path_cubic(0.25, 0, 0.25, 0.5, 0.5, 0.5),
                           path_cubic(0.75, 0.5, 0.75, 1, 1, 1)}));
  const auto five = draw("curvedConnector5");
  // One move and four cubics.
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(testing::end_point(five[2]).x, 0.5);
  EXPECT_EQ(five.back().tag, PathTag::cubic);  // open: no close
}

}  // namespace
}  // namespace qp::geometry
