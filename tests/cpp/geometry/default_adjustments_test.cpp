/*
 * Checks the default adjust values looked up by preset name. The maps are compared with exact
 * equality, without a tolerance, and a name that has no defaults must give an empty map.
 */
#include "geometry/default_adjustments.h"

#include <gtest/gtest.h>

namespace qp::geometry {
namespace {

TEST(DefaultAdjustments, GivesThePresetRowsExactly) {
  struct Case {
    // In star names the point count is read as a number, so "star+5" and "star05" give the same
    // row as "star5".
    const char* name;
    AdjustValues expected;
  } cases[] = {
      {"roundRect", {{"adj", 0.16667}}},
      {"hexagon", {{"adj", 0.25}}},  // no "vf": the builder's own default applies
      {"bentArrow", {{"adj1", 0.25}, {"adj2", 0.25}, {"adj3", 0.25}, {"adj4", 0.4375}}},
      {"wedgeRectCallout", {{"adj1", -0.20833}, {"adj2", 0.625}}},
      {"wedgeEllipseCallout", {{"adj1", -0.20833}, {"adj2", 0.625}}},
      {"wedgeRoundRectCallout", {{"adj1", -0.20833}, {"adj2", 0.625}, {"adj3", 0.16667}}},
      {"arc", {{"adj1", 162.0}, {"adj2", 0.0}}},
      {"circularArrow",
       {{"adj1", 0.125}, {"adj2", 11.42319}, {"adj3", 204.57681}, {"adj4", 108.0}, {"adj5", 0.125}}},
      {"star5", {{"adj", 0.19098}}},
      {"star+5", {{"adj", 0.19098}}},
      {"star05", {{"adj", 0.19098}}},
      {"star8", {{"adj", 0.375}}},
      {"star10", {{"adj", 0.42533}}},
      {"star32", {{"adj", 0.375}}},
  };
  for (const auto& c : cases) EXPECT_EQ(preset_default_adjustments(c.name), c.expected) << c.name;
}

TEST(DefaultAdjustments, OtherNamesHaveNone) {
  // A name must match in full and in case: "Rect", "star5x" and "roundRect " with its trailing
  // space all find nothing. The double arrows have no defaults either, in line with their fixed
  // outlines.
  for (const char* name : {"rect", "ellipse", "flowChartProcess", "bentConnector3",
                           "curvedConnector3", "upDownArrow", "leftRightArrow", "star9", "star5x",
                           "star", "star+", "Rect", "ROUNDRECT", "roundRect ", "", "foo"})
    EXPECT_TRUE(preset_default_adjustments(name).empty()) << name;
}

}  // namespace
}  // namespace qp::geometry
