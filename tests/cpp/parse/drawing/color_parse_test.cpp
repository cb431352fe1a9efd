/*
 * Checks how colours are read from drawing markup: one colour element, its adjustment children,
 * the first colour among several children, the fraction reader for val attributes, and the colour
 * map of a slide master. Most tests walk a table that pairs markup or an attribute value with the
 * exact result, so a field set by mistake fails as surely as a missing one. The results differ
 * between no colour, which is an empty optional, and a colour element that says nothing usable,
 * which is a default ColorValue.
 */
#include "parse/drawing/color_parse.h"

#include <gtest/gtest.h>

#include "parse/attr_readers.h"
#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using model::ColorValue;
using testing::fragment;

// Starts from a default ColorValue and lets the callback set fields, so a row names only what
// differs from the default and the comparison still covers the rest.
template <class F>
ColorValue make(F f) {
  ColorValue c;
  f(c);
  return c;
}

// A known element name with a missing or unknown value gives an empty ColorValue; an element name
// that is not handled gives nullopt. Names and preset values are case-sensitive, so "Red" and
// SRGBCLR are not matched. Scheme names such as bg1 are spelled out as background1, while phClr
// and dk2 pass through unchanged. For system colours lastClr wins whenever it is present, even
// when empty, and only without it does the val name pick a colour.
TEST(ColorParse, Elements) {
  struct Case {
    const char* xml;
    std::optional<ColorValue> expected;
  } cases[] = {
      {R"(<a:schemeClr val="bg1"><a:lumMod val="75000"/></a:schemeClr>)",
       make([](auto& c) { c.themeColor = "background1"; c.luminanceModulation = 0.75; })},
      {R"(<a:schemeClr val="tx1"/>)", make([](auto& c) { c.themeColor = "text1"; })},
      {R"(<a:schemeClr val="tx2"/>)", make([](auto& c) { c.themeColor = "text2"; })},
      {R"(<a:schemeClr val="bg2"/>)", make([](auto& c) { c.themeColor = "background2"; })},
      {R"(<a:schemeClr val="phClr"/>)", make([](auto& c) { c.themeColor = "phClr"; })},
      {R"(<a:schemeClr val="dk2"/>)", make([](auto& c) { c.themeColor = "dk2"; })},
      {R"(<a:schemeClr/>)", ColorValue{}},
      {R"(<a:srgbClr val="4472c4"/>)", make([](auto& c) { c.rgb = "4472c4"; })},
      {R"(<a:srgbClr val=""/>)", make([](auto& c) { c.rgb = ""; })},
      {R"(<a:srgbClr><a:alpha val="50000"/></a:srgbClr>)", make([](auto& c) { c.alpha = 0.5; })},
      {R"(<a:prstClr val="green"/>)", make([](auto& c) { c.rgb = "008000"; })},
      {R"(<a:prstClr val="magenta"/>)", make([](auto& c) { c.rgb = "FF00FF"; })},
      {R"(<a:prstClr val="darkBlue"/>)", ColorValue{}},
      {R"(<a:prstClr val="Red"/>)", ColorValue{}},
      {R"(<a:sysClr val="windowText" lastClr="1F1F1F"/>)", make([](auto& c) { c.rgb = "1F1F1F"; })},
      {R"(<a:sysClr val="windowText"/>)", make([](auto& c) { c.rgb = "000000"; })},
      {R"(<a:sysClr val="highlight"/>)", make([](auto& c) { c.rgb = "0078D7"; })},
      {R"(<a:sysClr val="grayText"/>)", make([](auto& c) { c.rgb = "808080"; })},
      {R"(<a:sysClr val="activeBorder"/>)", ColorValue{}},
      {R"(<a:sysClr val="window" lastClr=""/>)", make([](auto& c) { c.rgb = ""; })},
      // Any prefix, or none, is read the same way.
      {R"(<c:srgbClr val="FF0000"/>)", make([](auto& c) { c.rgb = "FF0000"; })},
      {R"(<srgbClr val="FF0000"/>)", make([](auto& c) { c.rgb = "FF0000"; })},
      {R"(<a:hslClr hue="0" sat="100000" lum="50000"/>)", std::nullopt},
      {R"(<a:scrgbClr r="0" g="0" b="0"/>)", std::nullopt},
      {R"(<a:SRGBCLR val="FF0000"/>)", std::nullopt},
      {R"(<a:solidFill/>)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(drawing_parse_color(fragment(c.xml)), c.expected) << c.xml;
}

// Two readers are at work. Alpha, luminance and saturation become fractions, accept a percent sign
// and outer spaces, and are dropped when negative or above 10. Tint and shade take only whole
// numbers from 0 to 100000 and become a two-digit hex byte: 50000 gives 127.5, rounded to 128 or
// "80", and 25000 gives 63.75, rounded to 64 or "40". When a child is repeated, the first one
// counts.
TEST(ColorParse, Adjustments) {
  auto adjusted = [](const char* children) {
    std::string xml = std::string(R"(<a:srgbClr val="000000">)") + children + "</a:srgbClr>";
    // The optional can be dereferenced directly because an a:srgbClr parent yields a colour
    // whatever its children hold.
    return *drawing_parse_color(fragment(xml));
  };
  struct Case {
    const char* children;
    ColorValue expected;
  } cases[] = {
      {R"(<a:alpha val="50%"/>)", make([](auto& c) { c.alpha = 0.5; })},
      {R"(<a:alpha val=" 40000 "/>)", make([](auto& c) { c.alpha = 0.4; })},
      {R"(<a:lumOff val="-25000"/>)", ColorValue{}},
      {R"(<a:satMod val="350000"/>)", make([](auto& c) { c.saturationModulation = 3.5; })},
      {R"(<a:satMod val="1000000"/>)", make([](auto& c) { c.saturationModulation = 10.0; })},
      {R"(<a:satMod val="1000001"/>)", ColorValue{}},
      {R"(<a:lumOff val="abc"/>)", ColorValue{}},
      {R"(<a:lumMod val="50 %"/>)", ColorValue{}},
      {R"(<a:tint val="50000"/>)", make([](auto& c) { c.themeTint = "80"; })},
      {R"(<a:tint val="75000"/>)", make([](auto& c) { c.themeTint = "BF"; })},
      {R"(<a:tint val="100000"/>)", make([](auto& c) { c.themeTint = "FF"; })},
      {R"(<a:tint val="0"/>)", make([](auto& c) { c.themeTint = "00"; })},
      {R"(<a:tint val="66667"/>)", make([](auto& c) { c.themeTint = "AA"; })},
      {R"(<a:tint val="50%"/>)", ColorValue{}},
      {R"(<a:tint val=" 50000"/>)", ColorValue{}},
      {R"(<a:shade val="100001"/>)", ColorValue{}},
      {R"(<a:shade val="-1"/>)", ColorValue{}},
      {R"(<a:shade val="25000"/>)", make([](auto& c) { c.themeShade = "40"; })},
      {R"(<a:lumMod val="75000"/><a:lumMod val="50000"/>)",
       make([](auto& c) { c.luminanceModulation = 0.75; })},
      {R"(<a:hueOff val="10000"/><a:alphaMod val="50000"/><a:gray/>)", ColorValue{}},
      // Order in the XML does not matter; each field comes from its own child.
      {R"(<a:alpha val="10000"/><a:satMod val="20000"/><a:lumOff val="30000"/><a:lumMod val="40000"/>)",
       make([](auto& c) {
         c.alpha = 0.1;
         c.saturationModulation = 0.2;
         c.luminanceOffset = 0.3;
         c.luminanceModulation = 0.4;
       })},
  };
  for (const auto& c : cases) {
    ColorValue expected = c.expected;
    // The parent is black in each row, so its rgb is filled in here once; a row with an empty
    // ColorValue therefore means that the adjustment was dropped and the base colour kept.
    expected.rgb = "000000";
    EXPECT_EQ(adjusted(c.children), expected) << c.children;
  }
}

TEST(ColorParse, FirstColourChild) {
  // Text, the unhandled a:hslClr and a:extLst are passed over, and the search stops at the preset,
  // before it reaches the red a:srgbClr.
  auto el = fragment(R"(<a:solidFill>text<a:hslClr/><a:extLst/><a:prstClr val="nope"/><a:srgbClr val="FF0000"/></a:solidFill>)");
  // An unknown preset still counts as a colour: it is the first child that yields one.
  EXPECT_EQ(drawing_first_color(el.children), ColorValue{});
  // Without the preset, the search goes past a:hslClr and finds the red.
  auto later = fragment(R"(<a:solidFill><a:hslClr/><a:srgbClr val="FF0000"/></a:solidFill>)");
  EXPECT_EQ(drawing_first_color(later.children)->rgb, "FF0000");
  // A null element is allowed and means that there is no colour.
  EXPECT_FALSE(drawing_first_color_in(nullptr).has_value());
}

// Plain numbers are divided by 100000 and percentages by 100, so "50000" and "50%" both give 0.5.
// The upper limit is inclusive: "1000000" and "1000%" give 10, and "1000001" gives nothing.
// Exponents and a plus sign are accepted, but infinity, NaN and a space before the percent sign
// are not.
TEST(AttrReaders, ValFraction) {
  struct Case {
    const char* val;
    std::optional<double> expected;
  } cases[] = {
      {"50000", 0.5}, {"50%", 0.5}, {" 40000\t", 0.4}, {"0", 0.0}, {"1000000", 10.0},
      {"1000%", 10.0}, {"1000001", std::nullopt}, {"-25000", std::nullopt}, {"", std::nullopt},
      {"%", std::nullopt}, {"5e4", 0.5}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"50 %", std::nullopt}, {"+50000", 0.5},
  };
  for (const auto& c : cases) {
    // The element is built directly, without a trip through markup.
    auto el = xml::XmlElement("a:alpha").with_attribute("val", c.val);
    EXPECT_EQ(xml_val_fraction(el), c.expected) << c.val;
  }
  // A missing attribute gives nothing, just as an empty one does.
  EXPECT_FALSE(xml_val_fraction(xml::XmlElement("a:alpha")).has_value());
}

// Only departures from the default mapping are kept, so the full standard map gives an empty
// result. Short keys are spelled out, bg1 becoming background1. A value must be a known slot name
// in its exact case: "text1" is kept, but "tx1" and "Dk2" are dropped. When bg1 and background1
// both occur, the value of bg1 stays. Namespace declarations are not entries, while an unfamiliar
// key such as foo is kept.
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

}  // namespace
}  // namespace qp::parse
