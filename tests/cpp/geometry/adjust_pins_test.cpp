/*
 * Checks how the adjust values of preset shapes are clamped to the ranges that each preset allows.
 * The first test sends whole value maps through preset_pin_adjustments and compares the resulting
 * entries, including ones that must pass through unchanged. The second asks preset_adjust_range
 * for single ranges, where an empty result means that the name has no pin. A range may depend on
 * the box ratio and on other adjust values, so both functions take these as input.
 */
#include "geometry/adjust_pins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "path_expect.h"

namespace qp::geometry {
namespace {

using testing::kNaN;

TEST(AdjustPins, PinsGivenValuesIntoTheirPresetsRanges) {
  struct Case {
    const char* preset;
    AdjustValues given;
    // Box width over height. A bound along the width grows with width over the shorter side, so
    // the parallelogram's is 3 at ratio 3 but 1 at ratio 0.5. upArrow's head runs along the
    // height, so its bound stays 1 at ratio 3.
    double ratio;
    // The bentArrow rows show the order: adj2 is cut from 0.9 to 0.5 first, which allows adj1 up
    // to 2 * 0.5 = 1 and leaves its 0.9 alone. Without a given adj2 its default 0.25 applies, and
    // adj1 is cut to 0.5.
    AdjustValues expected;
  } cases[] = {
      {"roundRect", {{"adj", 0.9}}, 1, {{"adj", 0.5}}},
      {"roundRect", {{"adj", -1}, {"adj5", 7}}, 1, {{"adj", 0}, {"adj5", 7}}},  // unread: kept
      // Callout pointers outside 0..1 are valid and kept.
      {"wedgeRoundRectCallout",
       {{"adj1", -0.2}, {"adj2", 0.9}, {"adj3", 2}},
       1,
       {{"adj1", -0.2}, {"adj2", 0.9}, {"adj3", 0.5}}},
      {"wedgeEllipseCallout", {{"adj1", -300}}, 1, {{"adj1", -100}}},
      {"wedgeRectCallout", {{"adj1", -300}, {"adj2", 1e9}}, 1, {{"adj1", -300}, {"adj2", 1e9}}},
      {"cloudCallout", {{"adj1", -300}}, 1, {{"adj1", -300}}},
      // Ranges that follow the box.
      {"parallelogram", {{"adj", 5}}, 3, {{"adj", 3}}},
      {"parallelogram", {{"adj", 5}}, 0.5, {{"adj", 1}}},
      {"trapezoid", {{"adj", 5}}, 3, {{"adj", 1.5}}},
      {"rightArrow", {{"adj2", 5}}, 3, {{"adj2", 3}}},
      {"upArrow", {{"adj2", 5}}, 3, {{"adj2", 1}}},
      {"corner", {{"adj1", 5}, {"adj2", 5}}, 2, {{"adj1", 1}, {"adj2", 2}}},
      // Ranges that follow other adjust values, pinned first or defaulted.
      {"bentArrow", {{"adj1", 0.9}, {"adj2", 0.9}}, 1, {{"adj1", 0.9}, {"adj2", 0.5}}},
      {"bentArrow", {{"adj1", 0.9}}, 1, {{"adj1", 0.5}}},
      {"ellipseRibbon", {{"adj1", 0.1}, {"adj3", 0.5}}, 1, {{"adj1", 0.1}, {"adj3", 0.1}}},
      {"leftBrace", {{"adj1", 1}, {"adj2", 0.9}}, 1, {{"adj1", 0.05}, {"adj2", 0.9}}},
      {"circularArrow", {{"adj1", 1}, {"adj5", 1}}, 1, {{"adj1", 0.5}, {"adj5", 0.25}}},
      {"circularArrow", {{"adj3", 0}, {"adj4", 300}}, 1, {{"adj3", 0.00001}, {"adj4", 215.99999}}},
      {"arc", {{"adj1", 300}, {"adj2", -1}}, 1, {{"adj1", 215.99999}, {"adj2", 0}}},
      {"swooshArrow", {{"adj1", 0}, {"adj2", 5}}, 2, {{"adj1", 0.00001}, {"adj2", 1.4}}},
      {"star7", {{"adj", 0.9}}, 1, {{"adj", 0.5}}},
      {"hexagon", {{"vf", 2}}, 1, {{"vf", 1.1547}}},
      // Names without pins keep everything; values that are not finite are left alone.
      {"rect", {{"adj", 9}}, 1, {{"adj", 9}}},
      {"flowChartTerminator", {{"adj", 9}}, 1, {{"adj", 9}}},
      {"foo", {{"adj", -9}}, 1, {{"adj", -9}}},
      {"ROUNDRECT", {{"adj", 0.9}}, 1, {{"adj", 0.9}}},
  };
  for (const auto& c : cases) {
    const AdjustValues pinned = preset_pin_adjustments(c.preset, c.given, c.ratio);
    // Equal sizes mean that a default used to work out a bound was not added to the result.
    ASSERT_EQ(pinned.size(), c.expected.size()) << c.preset;
    for (const auto& [name, value] : c.expected)
      EXPECT_NEAR(pinned.at(name), value, 1e-12) << c.preset << " " << name;
  }
  // NaN needs its own check, because EXPECT_NEAR cannot succeed with it.
  const auto kept = preset_pin_adjustments("roundRect", {{"adj", kNaN}}, 1);
  EXPECT_TRUE(std::isnan(kept.at("adj")));
}

TEST(AdjustPins, RangesByName) {
  EXPECT_EQ(preset_adjust_range("roundRect", "adj", {}, 1), (AdjustRange{0, 0.5}));
  EXPECT_EQ(preset_adjust_range("triangle", "adj", {}, 1), (AdjustRange{0, 1}));
  EXPECT_EQ(preset_adjust_range("ribbon", "adj2", {}, 1), (AdjustRange{0.25, 0.75}));
  // The upper bound is twice the given adj2: 2 * 0.1 = 0.2.
  EXPECT_EQ(preset_adjust_range("bentArrow", "adj1", {{"adj2", 0.1}}, 1), (AdjustRange{0, 0.2}));
  // roundRect reads "adj", so "adj1" has no range even though the preset itself has pins.
  EXPECT_EQ(preset_adjust_range("roundRect", "adj1", {}, 1), std::nullopt);
  EXPECT_EQ(preset_adjust_range("wedgeRectCallout", "adj1", {}, 1), std::nullopt);
  EXPECT_EQ(preset_adjust_range("rect", "adj", {}, 1), std::nullopt);
  // The arrowhead's bound of circularArrow comes from its guides; the default lies inside it.
  const auto head = preset_adjust_range("circularArrow", "adj2", {}, 1);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->lo, 0);
  EXPECT_GT(head->hi, 11.42319);
  EXPECT_LT(head->hi, 216);
}

}  // namespace
}  // namespace qp::geometry
