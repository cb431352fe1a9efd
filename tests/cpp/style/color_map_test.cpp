/*
 * Checks which colour map applies by giving one to the master, then the layout, then the slide,
 * and looking again after each step.
 */
#include "style/color_map.h"

#include <gtest/gtest.h>

namespace qp::style {
namespace {

TEST(ColorMap, EffectiveMapIsTheFirstPresentOne) {
  model::Slide slide;
  model::SlideLayout layout;
  model::SlideMaster master;
  master.colorMap = {{"text1", "lt1"}};
  EXPECT_EQ(pptx_package_effective_color_map(&slide, &layout, &master), master.colorMap);
  layout.colorMapOverride = model::ColorMap{{"accent1", "accent3"}};
  EXPECT_EQ(pptx_package_effective_color_map(&slide, &layout, &master), *layout.colorMapOverride);
  // A map that is present but empty still wins over the layout's.
  slide.colorMapOverride = model::ColorMap{};
  EXPECT_TRUE(pptx_package_effective_color_map(&slide, &layout, &master).empty());
  EXPECT_TRUE(pptx_package_effective_color_map(nullptr, nullptr, nullptr).empty());
}

}  // namespace
}  // namespace qp::style
