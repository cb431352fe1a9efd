/*
 * Checks the walk from a slide through its layout and master to a theme, and the colour map that
 * goes with it. A small package with two complete chains is built once per test and then damaged,
 * by breaking a link or removing the themes, to show which fallback applies. It also pins where
 * the slide lookup and theme_for_layout give different answers.
 */
#include "style/slide_theme_context.h"

#include <gtest/gtest.h>

namespace qp::style {
namespace {

// The theme part carries a colour map of its own that must not show up in a result: the map is
// expected from the master or from the slide's override.
model::ThemePart theme_part(std::string path, std::string name) {
  model::ThemePart t;
  t.partPath = std::move(path);
  t.theme.name = std::move(name);
  t.theme.colorMap = {{"ignored", "dk1"}};
  return t;
}

// Two masters, each with its own theme and layout.
model::PptxPackage two_masters() {
  model::PptxPackage p;
  p.themes = {theme_part("t1", "One"), theme_part("t2", "Two")};
  model::SlideMaster m1, m2;
  m1.partPath = "m1";
  m1.themePartPath = "t1";
  m1.layoutPartPaths = {"l1"};
  // Only the first master has a map, so an empty map in a result also tells that the second chain
  // was followed.
  m1.colorMap = {{"text1", "lt1"}};
  m2.partPath = "m2";
  m2.themePartPath = "t2";
  m2.layoutPartPaths = {"l2"};
  p.masters = {m1, m2};
  model::SlideLayout l1, l2;
  l1.partPath = "l1";
  l1.masterPartPath = "m1";
  l2.partPath = "l2";
  l2.masterPartPath = "m2";
  p.layouts = {l1, l2};
  model::Slide s;
  s.partPath = "s1";
  // The slide hangs on the second chain, so an answer of "One" reveals a fallback to the first
  // entry.
  s.layoutPartPath = "l2";
  p.slides = {s};
  return p;
}

TEST(SlideThemeContext, FollowsTheChainToTheTheme) {
  model::PptxPackage p = two_masters();
  auto theme = pptx_package_slide_theme_context(p, "s1", std::nullopt);
  EXPECT_EQ(theme.name, "Two");
  EXPECT_TRUE(theme.colorMap.empty());  // master 2 keeps the default mapping
  // An unknown slide path falls back to the first master, with both its theme and its colour map.
  auto unknown = pptx_package_slide_theme_context(p, "nope", std::nullopt);
  EXPECT_EQ(unknown.name, "One");
  EXPECT_EQ(unknown.colorMap, (model::ColorMap{{"text1", "lt1"}}));
  // A layout path given by the caller takes precedence over the slide's own link to l2.
  EXPECT_EQ(pptx_package_slide_theme_context(p, "s1", "l1").name, "One");
}

TEST(SlideThemeContext, TheTwoWalksDifferOnAMissingMaster) {
  model::PptxPackage p = two_masters();
  // The layout now names a master that does not exist, while m2 still lists l2 among its layouts.
  p.layouts[1].masterPartPath = "gone";
  // The slide context searches the masters' layout lists; the chart walk takes the first master.
  EXPECT_EQ(pptx_package_slide_theme_context(p, "s1", std::nullopt).name, "Two");
  const model::ThemePart* chart_theme = theme_for_layout(p.layouts, p.masters, p.themes, "l2");
  ASSERT_NE(chart_theme, nullptr);
  EXPECT_EQ(chart_theme->theme.name, "One");
  // An absent master path is treated differently from a dangling one: now the chart walk finds the
  // second theme too.
  p.layouts[1].masterPartPath.reset();
  EXPECT_EQ(theme_for_layout(p.layouts, p.masters, p.themes, "l2")->theme.name, "Two");
}

TEST(SlideThemeContext, FallsBackToTheBuiltInTheme) {
  model::PptxPackage p = two_masters();
  p.themes.clear();
  // The override has to survive even though no theme is left to attach it to.
  p.slides[0].colorMapOverride = model::ColorMap{{"accent1", "accent2"}};
  auto theme = pptx_package_slide_theme_context(p, "s1", std::nullopt);
  EXPECT_EQ(theme.name, "Office Theme");
  EXPECT_EQ(theme.colorScheme.accent1, "4472C4");
  EXPECT_EQ(theme.colorMap, (model::ColorMap{{"accent1", "accent2"}}));
  // This walk has no built-in fallback, so callers must be ready for null when the package has no
  // themes.
  EXPECT_EQ(theme_for_layout(p.layouts, p.masters, p.themes, "l1"), nullptr);
  EXPECT_EQ(pptx_package_slide_theme_context(model::PptxPackage{}, std::nullopt, std::nullopt).name,
            "Office Theme");
}

}  // namespace
}  // namespace qp::style
