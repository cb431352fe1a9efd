/*
 * Pins the exact XML that the run writers produce, from single numbers up to whole run elements.
 * The tests move from scaled integers to colour elements, then to new runs, and then to run
 * properties written onto a copy of a source element. Fixture strings are parsed into trees, the
 * writer combines a tree with model values, and the result is compared as text with attributes in
 * name order. In the last two tests a theme joins in, since a source colour can count as equal to
 * a model RGB once the theme resolves it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "save/number_write.h"
#include "parse/text/run_properties_parse.h"
#include "save/run_writer.h"
#include "style/color_resolve.h"
#include "save_fixture.h"

namespace qp::save {
namespace {

using model::ColorValue;
using model::RunProperties;
using testing::canonical;
using testing::fragment;
using testing::markup;
using testing::rgb;
using testing::scheme;

// The value is multiplied by the scale, rounded and printed as a 64-bit integer: -0.125 at the
// point scale is -12.5 and so becomes -13. NaN becomes 0, and products outside the 64-bit range
// stop at its ends. A tiny negative angle that rounds to zero must print as 0, without a minus
// sign.
TEST(NumberWrite, ScalesRoundsHalvesAwayFromZeroAndSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    double scale;
    const char* text;
  } cases[] = {
      {18, kPointScale, "1800"},           {10.5, kPointScale, "1050"},
      {-0.125, kPointScale, "-13"},        {0.125, kPointScale, "13"},
      {-25, kBaselineScale, "-25000"},     {0.5, kAngleScale, "30000"},
      {-0.000001, kAngleScale, "0"},       {45, kAngleScale, "2700000"},
      {30.5, kAngleScale, "1830000"},      {0.25, kFractionScale, "25000"},
      {0.16667, kFractionScale, "16667"},  {-0.5, kFractionScale, "-50000"},
      {49999.5, 1, "50000"},               {-2.5, 1, "-3"},
      {12700.4, 1, "12700"},               {nan, kFractionScale, "0"},
      {inf, 1, "9223372036854775807"},     {-inf, 1, "-9223372036854775808"},
      {1e300, kAngleScale, "9223372036854775807"},
      {9223372036854775807.0, 1, "9223372036854775807"},
      {-9223372036854775808.0, 1, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    // As a double, 9223372036854775807.0 is 2^63, one above the largest int64_t, so that case
    // depends on saturation too. The cases have no names, so a failure prints value and scale
    // instead.
    EXPECT_EQ(scaled_integer_text(c.value, c.scale), c.text) << c.value << " x " << c.scale;
  }
}


// An RGB value wins over a theme colour when both are set. Theme names are mapped to their scheme
// form, text1 to tx1 and background1 to bg1, while bg2 and accent1 pass through as they are.
// Transforms come out as child elements in one fixed order: alpha, lumOff, satMod, tint, shade.
TEST(ColorElementWrite, FormsAndTransforms) {
  ColorValue text1 = scheme("text1");
  text1.luminanceModulation = 0.75;
  ColorValue both = rgb("FF0000");
  both.themeColor = "accent1";
  ColorValue all = scheme("accent2");
  // Shade and tint are hex bytes taken as a fraction of 255: 40 is 64/255, written as 25098, and
  // 80 is 128/255, written as 50196. The other transforms are plain fractions, so 1.2 becomes
  // 120000.
  all.themeShade = "40";
  all.themeTint = "80";
  all.saturationModulation = 1.2;
  all.luminanceOffset = 0.1;
  all.alpha = 0.5;
  // A tint that is not hex is dropped without losing the colour or its other transforms. A leading
  // plus sign is accepted, so "+0c" is 12/255 and is written as 4706.
  ColorValue bad_tint = scheme("bg2");
  bad_tint.themeTint = "zz";
  bad_tint.themeShade = "+0c";
  // A transform needs a base colour to hang on, so alpha alone yields no element.
  ColorValue alpha_only;
  alpha_only.alpha = 0.5;

  struct Case {
    ColorValue color;
    const char* expected;  // empty: no element
  } cases[] = {
      {text1, R"(<a:schemeClr val="tx1"><a:lumMod val="75000"/></a:schemeClr>)"},
      {both, R"(<a:srgbClr val="FF0000"/>)"},
      {scheme("background1"), R"(<a:schemeClr val="bg1"/>)"},
      {scheme("accent1"), R"(<a:schemeClr val="accent1"/>)"},
      {all, R"(<a:schemeClr val="accent2"><a:alpha val="50000"/><a:lumOff val="10000"/>)"
            R"(<a:satMod val="120000"/><a:tint val="50196"/><a:shade val="25098"/></a:schemeClr>)"},
      {bad_tint, R"(<a:schemeClr val="bg2"><a:shade val="4706"/></a:schemeClr>)"},
      {alpha_only, ""},
  };
  for (const Case& c : cases) {
    auto element = color_element_write(c.color, "a");
    if (*c.expected == '\0') {
      EXPECT_FALSE(element.has_value());
    } else {
      ASSERT_TRUE(element.has_value()) << c.expected;
      EXPECT_EQ(markup(*element), c.expected);
    }
  }
  EXPECT_EQ(markup(*color_element_write(rgb("00FF00"), "")), R"(<srgbClr val="00FF00"/>)");
}

TEST(RunElementWrite, NewRunsAndBreaks) {
  RunProperties plain;
  EXPECT_EQ(markup(run_element_write(plain, "Hi", false, nullptr, nullptr, "a")), "<a:r><a:t>Hi</a:t></a:r>");
  // With the break flag set, the result is a bare br element, with no text element inside.
  EXPECT_EQ(markup(run_element_write(plain, "", true, nullptr, nullptr, "a")), "<a:br/>");

  // Numbers go through the same scaling as above: 10.5 points become 1050, and -0.125 points of
  // spacing become -13. Bold is present and false, which must be written as b="0", since leaving
  // it out would mean that nothing is stated.
  RunProperties p;
  p.fontSizePt = 10.5;
  p.spacingPt = -0.125;
  p.baselinePct = -25;
  p.bold = false;
  p.italic = true;
  p.underline = "sng";
  p.caps = model::TextCaps::Small;
  p.language = "en-US";
  p.fontFamily = "Calibri";
  p.color = scheme("text1");
  EXPECT_EQ(markup(run_element_write(p, "x", false, nullptr, nullptr, "a")),
            R"(<a:r><a:rPr b="0" baseline="-25000" cap="small" i="1" lang="en-US" spc="-13" sz="1050" u="sng">)"
            R"(<a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="Calibri"/></a:rPr>)"
            R"(<a:t>x</a:t></a:r>)");
  // Bare names without a prefix; a colour that cannot be written leaves no fill.
  RunProperties unwritable;
  // The colour is present but holds no value. With nothing else set, the whole rPr element must be
  // left out too, not written empty.
  unwritable.color = ColorValue{};
  EXPECT_EQ(markup(run_element_write(unwritable, "y", false, nullptr, nullptr, "")), "<r><t>y</t></r>");
}

// Attributes and children the model does not cover are carried over from the source. An unset bold
// or underline removes its attribute, but an unset language leaves lang in place. Text that
// already states the model's value is kept as spelled, so b="true" is not rewritten to b="1".
TEST(RunPropertiesWrite, UpdatesACopyOfTheSource) {
  struct Case {
    const char* name;
    const char* source;
    RunProperties properties;
    const char* expected;  // empty: none
  };
  RunProperties sized;
  sized.fontSizePt = 20;
  RunProperties bold_unset;  // every member absent
  RunProperties not_bold;
  not_bold.bold = false;
  RunProperties red;
  red.color = rgb("FF0000");
  RunProperties accent;
  accent.color = scheme("accent1");
  RunProperties font;
  font.fontFamily = "Arial";
  RunProperties sized_bold = sized;
  sized_bold.bold = true;
  // Differs from a colour that is absent: an absent colour removes a solid fill the model can read
  // and leaves other fills, while a present colour without a value removes noFill as well.
  RunProperties no_colour_value;
  no_colour_value.color = ColorValue{};

  // The first stop is FF0000, so the red properties match this gradient and leave it whole,
  // although the second stop is blue. The accent properties do not match and put a solid fill in
  // its place.
  const char* gradient =
      R"(<a:rPr><a:ln w="10"/><a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="FF0000"/></a:gs>)"
      R"(<a:gs pos="100000"><a:srgbClr val="0000FF"/></a:gs></a:gsLst></a:gradFill></a:rPr>)";
  Case cases[] = {
      {"unknown attributes, lang and ea survive",
       R"(<a:rPr lang="de-DE" kern="1200" sz="1000" dirty="0"><a:ea typeface="X"/></a:rPr>)", sized,
       R"(<a:rPr dirty="0" kern="1200" lang="de-DE" sz="2000"><a:ea typeface="X"/></a:rPr>)"},
      {"bold unset removes b", R"(<a:rPr b="1" lang="en"/>)", bold_unset, R"(<a:rPr lang="en"/>)"},
      {"explicitly not bold", R"(<a:rPr b="1"/>)", not_bold, R"(<a:rPr b="0"/>)"},
      {"no colour removes solid fills only",
       R"(<a:rPr><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill><a:pattFill/></a:rPr>)", bold_unset,
       R"(<a:rPr><a:pattFill/></a:rPr>)"},
      {"matching gradient stays", gradient, red, gradient},
      {"changed colour replaces the gradient after ln", gradient, accent,
       R"(<a:rPr><a:ln w="10"/><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:rPr>)"},
      {"colour without value removes fills", R"(<a:rPr><a:noFill/><a:effectLst/></a:rPr>)", no_colour_value,
       R"(<a:rPr><a:effectLst/></a:rPr>)"},
      {"latin replaced, in front of ea",
       R"(<a:rPr><a:ea typeface="E"/><a:latin typeface="Old"/><a:hlinkClick r:id="rId2"/></a:rPr>)", font,
       R"(<a:rPr><a:latin typeface="Arial"/><a:ea typeface="E"/><a:hlinkClick r:id="rId2"/></a:rPr>)"},
      {"latin before hlinkClick when there is no ea",
       R"(<a:rPr><a:solidFill><a:srgbClr val="000000"/></a:solidFill><a:hlinkClick r:id="rId2"/></a:rPr>)",
       font, R"(<a:rPr><a:latin typeface="Arial"/><a:hlinkClick r:id="rId2"/></a:rPr>)"},
      {"attribute texts that state the model's values stay", R"(<a:rPr b="true" sz="2000" u="sng"/>)", sized_bold,
       R"(<a:rPr b="true" sz="2000"/>)"},
      {"latin keeps charset and pitch family while its typeface stands",
       R"(<a:rPr><a:latin typeface="Arial" charset="0" pitchFamily="34"/><a:ea typeface="E"/></a:rPr>)", font,
       R"(<a:rPr><a:latin typeface="Arial" charset="0" pitchFamily="34"/><a:ea typeface="E"/></a:rPr>)"},
      {"a colour the model cannot read stays when the model has none",
       R"(<a:rPr><a:solidFill><a:hslClr hue="0" sat="100000" lum="50000"/></a:solidFill></a:rPr>)", bold_unset,
       R"(<a:rPr><a:solidFill><a:hslClr hue="0" sat="100000" lum="50000"/></a:solidFill></a:rPr>)"},
  };
  for (const Case& c : cases) {
    xml::XmlElement source = fragment(c.source);
    auto out = run_properties_write(c.properties, &source, nullptr, "a");
    if (*c.expected == '\0') {
      EXPECT_FALSE(out.has_value()) << c.name;
    } else {
      ASSERT_TRUE(out.has_value()) << c.name;
      // The expected text takes a trip through the reader because some cases list attributes in
      // source order, such as typeface before charset, while the output is in name order.
      EXPECT_EQ(markup(*out), canonical(c.expected)) << c.name;
    }
  }
}

TEST(RunPropertiesWrite, ThemeColourWhoseRgbTheModelHoldsStays) {
  // The deck holds a run colour as the RGB it resolves to; a source colour that resolves to that
  // RGB under the slide's theme is kept with its modifiers, another RGB replaces it.
  model::Theme theme;
  theme.colorScheme.accent1 = "4F81BD";
  const char* source_text =
      R"(<a:rPr lang="en-US"><a:solidFill><a:schemeClr val="accent1"><a:lumMod val="75000"/></a:schemeClr></a:solidFill>)"
      R"(<a:latin typeface="Calibri" charset="0"/></a:rPr>)";
  xml::XmlElement source = fragment(source_text);
  model::RunProperties own = parse::drawing_parse_run_properties(&source);
  auto resolved = style::color_value_resolve(&*own.color, &theme);
  ASSERT_TRUE(resolved.has_value());
  RunProperties same;
  // The expected RGB comes from the resolver, so the test does not repeat the lumMod arithmetic.
  // The resolver's text starts with a hash sign that the model's rgb field does not carry, hence
  // the cut of one character.
  same.color = rgb(resolved->substr(1).c_str());
  same.fontFamily = "Calibri";
  EXPECT_EQ(markup(*run_properties_write(same, &source, &theme, "a")), canonical(source_text));
  RunProperties italic = same;
  // Changing an unrelated property must not disturb the fill: the scheme colour and its lumMod
  // stay while i="1" is added.
  italic.italic = true;
  EXPECT_EQ(markup(*run_properties_write(italic, &source, &theme, "a")),
            canonical(R"(<a:rPr i="1" lang="en-US"><a:solidFill><a:schemeClr val="accent1"><a:lumMod val="75000"/>)"
                      R"(</a:schemeClr></a:solidFill><a:latin typeface="Calibri" charset="0"/></a:rPr>)"));
  RunProperties other = same;
  // This RGB differs from the resolved one, so the scheme colour goes together with its lumMod.
  // The latin element keeps its charset because the typeface is still Calibri.
  other.color = rgb("654321");
  EXPECT_EQ(markup(*run_properties_write(other, &source, &theme, "a")),
            canonical(R"(<a:rPr lang="en-US"><a:solidFill><a:srgbClr val="654321"/></a:solidFill>)"
                      R"(<a:latin typeface="Calibri" charset="0"/></a:rPr>)"));
}

TEST(RunPropertiesWrite, GradientColourComparedThroughTheTheme) {
  // A gradient whose first stop is accent1 shows the same colour as the RGB accent1 resolves to.
  model::Theme theme;
  theme.colorScheme.accent1 = "123456";
  const char* source_text =
      R"(<a:rPr><a:gradFill><a:gsLst><a:gs pos="0"><a:schemeClr val="accent1"/></a:gs></a:gsLst></a:gradFill></a:rPr>)";
  xml::XmlElement source = fragment(source_text);
  RunProperties same;
  same.color = rgb("123456");
  EXPECT_EQ(markup(*run_properties_write(same, &source, &theme, "a")), canonical(source_text));
  RunProperties other;
  // No longer equal to the resolved first stop, so the whole gradient is replaced by a solid fill.
  other.color = rgb("654321");
  EXPECT_EQ(markup(*run_properties_write(other, &source, &theme, "a")),
            R"(<a:rPr><a:solidFill><a:srgbClr val="654321"/></a:solidFill></a:rPr>)");
}

}  // namespace
}  // namespace qp::save
