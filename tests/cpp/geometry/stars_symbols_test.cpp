/*
 * Checks how star names are parsed and how stars and symbol shapes are drawn. The parser yields a
 * point count with its default proportions, or nothing for an unsupported name; the drawings are
 * then fetched by name through the dispatcher. Outlines are compared whole where they are short,
 * and otherwise by command counts, extremes and a few chosen points. Shapes of several pieces are
 * flat command lists, so the tests find a piece by its index or by counting moves.
 */
#include "geometry/stars_symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "geometry/preset_geometry.h"
#include "path_expect.h"

namespace qp::geometry {
namespace {

using testing::count_tag;
using testing::draw;
using testing::end_point;
using testing::paths_match;
using testing::polygon;

TEST(StarSpec, ParsesTheAcceptedCounts) {
  struct Case {
    const char* name;
    unsigned points;  // 0: rejected
  } cases[] = {
      {"star4", 4},   {"star5", 5},     {"star6", 6},    {"star7", 7},     {"star8", 8},
      {"star10", 10}, {"star12", 12},   {"star16", 16},  {"star24", 24},   {"star32", 32},
      {"star05", 5},  {"star+5", 5},    {"star+005", 5}, {"star9", 0},     {"star", 0},
      {"star+", 0},   {"star-", 0},     {"star-5", 0},   {"star5x", 0},    {"star 5", 0},
      {"Star5", 0},   {"star++5", 0},   {"star3", 0},    {"star64", 0},
      {"star99999999999999999999999999", 0},  // overflow
      {"star18446744073709551621", 0},        // wraps to 5 if read modulo 2^64
  };
  for (const auto& c : cases) {
    const auto spec = preset_star_spec(c.name);
    // A missing result is read as 0, which cannot be mistaken for an accepted count. Names such as
    // star9 and star64 hold a readable number but are not among the supported counts.
    EXPECT_EQ(spec ? spec->points : 0u, c.points) << c.name;
  }
  EXPECT_EQ(preset_star_spec("star8")->default_inner, 0.375);
  EXPECT_EQ(preset_star_spec("star7")->vf, 1.0521);
}

TEST(Stars, FiveAndFourPointStars) {
  // Outer and inner points alternate clockwise from the top, so five spikes take ten points.
  EXPECT_TRUE(paths_match(draw("star5"),
                          polygon({{0.5, 0}, {0.61803, 0.38197}, {1, 0.38197}, {0.69098, 0.61803},
                                   {0.80902, 1}, {0.5, 0.76393}, {0.19098, 1}, {0.30902, 0.61803},
                                   {0, 0.38197}, {0.38197, 0.38197}}),
                          1e-5));
  const auto star4 = draw("star4");
  ASSERT_EQ(star4.size(), 9u);
  // The first inner point lies 45 degrees right of the top at 0.125 from the centre: 0.5 + 0.125 *
  // 0.70711 = 0.58839, and the same amount is taken off for y.
  EXPECT_NEAR(end_point(star4[1]).x, 0.58839, 5e-6);
  EXPECT_NEAR(end_point(star4[1]).y, 0.41161, 5e-6);
}

TEST(Stars, InnerRatioIsPinnedToTheOuterEllipse) {
  const auto star10 = draw("star10", {{"adj", 0.9}});
  double lo = 1, hi = 0;
  for (const auto& c : star10)
    if (c.tag != PathTag::close) {
      // A close is skipped because it has no point of its own; end_point would return a default
      // one and disturb the minimum.
      lo = std::min(lo, end_point(c).x);
      hi = std::max(hi, end_point(c).x);
    }
  // With ten spikes starting at the top, the horizontal direction meets an inner point. Its
  // distance of 0.52573 from the centre is therefore the pinned inner radius, not the requested
  // 0.9.
  EXPECT_NEAR(hi, 1.02573, 5e-6);
  EXPECT_NEAR(lo, -0.02573, 5e-6);
  // A NaN adjust value takes the star's default.
  EXPECT_TRUE(paths_match(draw("star6", {{"adj", std::numeric_limits<double>::quiet_NaN()}}),
                          draw("star6")));
}

TEST(Symbols, PlusAndCorner) {
  // dx and dy are the cut-out sizes as fractions of the width and of the height. They differ
  // outside a square box because one length is used for both.
  auto plus = [](double dx, double dy) {
    return polygon({{0, dy}, {dx, dy}, {dx, 0}, {1 - dx, 0}, {1 - dx, dy}, {1, dy}, {1, 1 - dy},
                    {1 - dx, 1 - dy}, {1 - dx, 1}, {dx, 1}, {dx, 1 - dy}, {0, 1 - dy}});
  };
  EXPECT_TRUE(paths_match(draw("plus", {}, 2), plus(0.125, 0.25)));
  // The box is 1 by 2 units, so 0.3 of the shorter side is 0.3 across and 0.15 down.
  EXPECT_TRUE(paths_match(draw("plus", {{"adj", 0.3}}, 0.5), plus(0.3, 0.15), 1e-15));
  EXPECT_TRUE(paths_match(draw("corner", {}, 2),
                          polygon({{0, 0}, {0.25, 0}, {0.25, 0.5}, {1, 0.5}, {1, 1}, {0, 1}})));
}

TEST(Symbols, DonutRingsRunInOppositeDirections) {
  const auto donut = draw("donut", {}, 2);
  // Two rings of six commands: move, four cubics, close. The hole therefore starts at index 6 and
  // its curves are 7 to 10.
  ASSERT_EQ(donut.size(), 12u);
  EXPECT_EQ(donut[6], path_move(0.125, 0.5));
  double x0 = 1, x1 = 0, y0 = 1, y1 = 0;
  // The end points alone give the hole's extent, because quarter arcs end where the ellipse is
  // widest and highest.
  for (size_t i = 7; i < 11; ++i) {
    x0 = std::min(x0, end_point(donut[i]).x);
    x1 = std::max(x1, end_point(donut[i]).x);
    y0 = std::min(y0, end_point(donut[i]).y);
    y1 = std::max(y1, end_point(donut[i]).y);
  }
  EXPECT_NEAR(x0, 0.125, 1e-12);
  EXPECT_NEAR(x1, 0.875, 1e-12);
  EXPECT_NEAR(y0, 0.25, 1e-12);
  EXPECT_NEAR(y1, 0.75, 1e-12);
  // Outer ring goes up first from the left (clockwise on screen), the hole goes down first.
  EXPECT_LT(end_point(donut[1]).y, 0.5);
  // Opposite directions cancel under the nonzero winding rule, which leaves the hole unfilled.
  EXPECT_GT(end_point(donut[7]).y, 0.5);
}

TEST(Symbols, NoSmokingHasThreeFilledPieces) {
  const auto p = draw("noSmoking");
  EXPECT_EQ(count_tag(p, PathTag::move), 3u);
  EXPECT_EQ(count_tag(p, PathTag::close), 3u);
  // The two halves of the hole are point mirrors through the centre.
  size_t second = 0, third = 0;
  // The first condition advances the move counter and the second reads the result, so their order
  // matters. Commands that are not moves leave the counter alone.
  for (size_t i = 0, moves = 0; i < p.size(); ++i)
    if (p[i].tag == PathTag::move && ++moves == 2) second = i;
    else if (p[i].tag == PathTag::move && moves == 3) third = i;
  // Mirroring through (0.5, 0.5) turns x into 1 - x, so the two starting coordinates add up to 1.
  EXPECT_NEAR(end_point(p[second]).x + end_point(p[third]).x, 1, 1e-12);
  EXPECT_NEAR(end_point(p[second]).y + end_point(p[third]).y, 1, 1e-12);
}

TEST(Symbols, FoldedCornerAndMathMultiply) {
  const auto folded = draw("foldedCorner");
  // Both pieces share one list: six commands for the body, then four for the fold from index 6.
  ASSERT_EQ(folded.size(), 10u);
  EXPECT_TRUE(paths_match({folded[6], folded[7], folded[8], folded[9]},
                          polygon({{0.83333, 1}, {0.86667, 0.86667}, {1, 0.83333}}), 1e-5));
  const auto multiply = draw("mathMultiply");
  // Twelve corners and a close.
  ASSERT_EQ(multiply.size(), 13u);
  EXPECT_NEAR(end_point(multiply[0]).x, 0.15702, 5e-6);
  EXPECT_NEAR(end_point(multiply[0]).y, 0.32333, 5e-6);
}

}  // namespace
}  // namespace qp::geometry
