/*
 * Colour map parsing is checked for which attribute pairs it keeps, and the lookup of the
 * effective map for the order slide, layout, master.
 */
#include "parse/style/color_map.h"

#include <gtest/gtest.h>

#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using testing::fragment;

// Pairs that say what the default says are left out, and so are values that are not accepted
// names, such as "tx1" or the wrongly cased "Dk2". If bg1 and background1 both appear, the first
// one's dk1 stays.
TEST(ColorMap, DropsDefaultsAndNonSlots) {
  struct Case {
    const char* markup;
    model::ColorMap expected;
  } cases[] = {
      {R"(<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2"
           accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink"
           folHlink="folHlink"/>)",
       {}},
      {R"(<p:clrMap bg1="dk1" tx1="lt1"/>)", {{"background1", "dk1"}, {"text1", "lt1"}}},
      {R"(<p:clrMap accent1="accent2" bg1="tx1" hlink="hlink"/>)", {{"accent1", "accent2"}}},
      {R"(<p:clrMap bg2="text1" tx2="Dk2"/>)", {{"background2", "text1"}}},
      {R"(<p:clrMap bg1="dk1" background1="dk2"/>)", {{"background1", "dk1"}}},
      {R"(<p:clrMap xmlns:a="urn:x" foo="dk1"/>)", {{"foo", "dk1"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_color_map(fragment(c.markup)), c.expected) << c.markup;
}

TEST(ColorMap, EffectiveMapIsTheFirstPresentOne) {
  model::Slide slide;
  model::SlideLayout layout;
  model::SlideMaster master;
  master.colorMap = {{"text1", "lt1"}};
  EXPECT_EQ(pptx_package_effective_color_map(&slide, &layout, &master), master.colorMap);
  layout.colorMapOverride = model::ColorMap{{"accent1", "accent3"}};
  EXPECT_EQ(pptx_package_effective_color_map(&slide, &layout, &master), *layout.colorMapOverride);
  slide.colorMapOverride = model::ColorMap{};
  // An empty override still counts as present, so it hides the maps of layout and master instead
  // of falling through to them.
  EXPECT_TRUE(pptx_package_effective_color_map(&slide, &layout, &master).empty());
  EXPECT_TRUE(pptx_package_effective_color_map(nullptr, nullptr, nullptr).empty());
}

}  // namespace
}  // namespace qp::parse
