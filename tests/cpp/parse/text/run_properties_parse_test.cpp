/*
 * Run property markup is read into the model and checked for number scaling, flags, font, colour,
 * links and effects. The parser takes a pointer, and null gives default properties. Two narrower
 * entry points are covered as well: the gradient colour lookup, and the formatting read, which
 * must agree with the full read on everything except language, link and effects.
 */
#include "parse/text/run_properties_parse.h"

#include <gtest/gtest.h>

#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using model::RunProperties;
using model::TextCaps;
using testing::fragment;

RunProperties read_run(const std::string& markup) {
  xml::XmlElement e = fragment(markup);
  return drawing_parse_run_properties(&e);
}

// Sizes and spacing are in hundredths of a point and baselines in thousandths of a percent: 1800
// gives 18, -300 gives -3 and 30000 gives 30. A size may have a fraction, but a spacing may not.
// Spacing over 400000 and the oversized baseline are dropped, not clamped.
TEST(RunPropertiesParse, NumbersAndFlags) {
  struct Case {
    const char* xml;
    std::optional<double> size, spacing, baseline;
    std::optional<bool> bold;
  } cases[] = {
      {R"(<a:rPr sz="1800"/>)", 18.0, {}, {}, {}},
      {R"(<a:rPr sz="1050.5"/>)", 10.505, {}, {}, {}},
      {R"(<a:rPr sz="abc"/>)", {}, {}, {}, {}},
      {R"(<a:rPr sz="0"/>)", 0.0, {}, {}, {}},
      {R"(<a:rPr spc="-300"/>)", {}, -3.0, {}, {}},
      {R"(<a:rPr spc="400000"/>)", {}, 4000.0, {}, {}},
      {R"(<a:rPr spc="400001"/>)", {}, {}, {}, {}},
      {R"(<a:rPr spc="1.5"/>)", {}, {}, {}, {}},
      {R"(<a:rPr baseline="30000"/>)", {}, {}, 30.0, {}},
      {R"(<a:rPr baseline="-25000"/>)", {}, {}, -25.0, {}},
      {R"(<a:rPr baseline="99999999999"/>)", {}, {}, {}, {}},
      {R"(<a:rPr b="1"/>)", {}, {}, {}, true},
      {R"(<a:rPr b="on"/>)", {}, {}, {}, true},
      {R"(<a:rPr b="0"/>)", {}, {}, {}, false},
      {R"(<a:rPr b="yes"/>)", {}, {}, {}, false},
      {R"(<a:rPr/>)", {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    RunProperties rp = read_run(c.xml);
    EXPECT_EQ(rp.fontSizePt, c.size) << c.xml;
    EXPECT_EQ(rp.spacingPt, c.spacing) << c.xml;
    EXPECT_EQ(rp.baselinePct, c.baseline) << c.xml;
    // A flag with an unknown word such as "yes" reads as false, which differs from a missing flag:
    // that one stays unset and can still be inherited.
    EXPECT_EQ(rp.bold, c.bold) << c.xml;
  }
}

TEST(RunPropertiesParse, TextsAndCaps) {
  RunProperties rp = read_run(R"(<a:rPr lang="en-US" u="sng" cap="small" i="true">
      <a:latin typeface="Arial"/><a:ea typeface="MS Mincho"/></a:rPr>)");
  EXPECT_EQ(rp.language, "en-US");
  EXPECT_EQ(rp.underline, "sng");
  EXPECT_EQ(rp.caps, TextCaps::Small);
  EXPECT_EQ(rp.italic, true);
  // The family comes from the Latin font alone; an East Asian font on its own leaves it unset, as
  // checked below.
  EXPECT_EQ(rp.fontFamily, "Arial");

  EXPECT_EQ(read_run(R"(<a:rPr cap="all"/>)").caps, TextCaps::All);
  EXPECT_EQ(read_run(R"(<a:rPr cap="none"/>)").caps, TextCaps::None);
  // The match is case sensitive, and an unknown value leaves the caps unset instead of meaning
  // none.
  EXPECT_EQ(read_run(R"(<a:rPr cap="ALL"/>)").caps, std::nullopt);
  EXPECT_EQ(read_run(R"(<a:rPr><a:ea typeface="X"/></a:rPr>)").fontFamily, std::nullopt);
  EXPECT_EQ(drawing_parse_run_properties(nullptr), RunProperties{});
}

TEST(RunPropertiesParse, ColorFromSolidThenGradient) {
  // A solid fill without a colour element falls through to the gradient's first stop by position.
  RunProperties rp = read_run(R"(<a:rPr><a:solidFill><a:hslClr/></a:solidFill>
      <a:gradFill><a:gsLst>
        <a:gs pos="100000"><a:srgbClr val="FF0000"/></a:gs>
        <a:gs pos="0"><a:srgbClr val="0000FF"/></a:gs>
      </a:gsLst></a:gradFill></a:rPr>)");
  ASSERT_TRUE(rp.color);
  // Blue is second in the markup but at position 0, ahead of red at 100000.
  EXPECT_EQ(rp.color->rgb, "0000FF");

  EXPECT_EQ(read_run(R"(<a:rPr><a:solidFill><a:schemeClr val="accent2"/></a:solidFill></a:rPr>)").color->themeColor,
            "accent2");
  // A gradient without stops has no colour to give, so the run's colour stays unset.
  EXPECT_EQ(read_run(R"(<a:rPr><a:gradFill/></a:rPr>)").color, std::nullopt);
  EXPECT_EQ(read_run(R"(<a:rPr><a:noFill/></a:rPr>)").color, std::nullopt);
}

TEST(RunPropertiesParse, GradientOptionKeepsDocumentOrderAtEqualPositions) {
  xml::XmlElement g = fragment(R"(<a:gradFill><a:gsLst>
      <a:gs pos="500"><a:srgbClr val="111111"/></a:gs>
      <a:gs pos="500"><a:srgbClr val="222222"/></a:gs>
    </a:gsLst></a:gradFill>)");
  // Both stops are at 500, so the one written first must win; ordering the stops with an unstable
  // sort could swap them.
  EXPECT_EQ(drawing_parse_gradient_fill_option(g.children)->rgb, "111111");
}

TEST(RunPropertiesParse, HyperlinkAndEffects) {
  EXPECT_EQ(read_run(R"(<a:rPr><a:hlinkClick r:id="rId4"/></a:rPr>)").hyperlinkRelationshipId, "rId4");
  // The id is found under another prefix too, so the lookup does not depend on the usual "r".
  EXPECT_EQ(read_run(R"(<a:rPr><a:hlinkClick rel:id="rId9"/></a:rPr>)").hyperlinkRelationshipId, "rId9");
  EXPECT_EQ(read_run(R"(<a:rPr><a:hlinkClick action="x"/></a:rPr>)").hyperlinkRelationshipId, std::nullopt);

  RunProperties rp = read_run(R"(<a:rPr><a:effectLst><a:glow/></a:effectLst></a:rPr>)");
  // The list counts as present although its glow is not an outer shadow; without a list the
  // effects stay unset.
  ASSERT_TRUE(rp.effects);
  EXPECT_FALSE(rp.effects->outerShadow);
  EXPECT_EQ(read_run("<a:rPr/>").effects, std::nullopt);
}

TEST(RunPropertiesParse, FormattingAloneReadsAsTheWholeReadWithoutLanguageLinkAndEffects) {
  // The samples mix valid, unreadable and ignored attributes with both colour routes, so the two
  // readers are compared on their fallbacks as well.
  const char* cases[] = {
      R"(<a:rPr/>)",
      R"(<a:rPr lang="en-US" sz="1800" spc="-300" baseline="30000" b="1" i="0" u="sng" cap="all"/>)",
      R"(<a:rPr lang="de-DE" sz="abc" dirty="0"><a:solidFill><a:schemeClr val="accent2"><a:lumMod val="75000"/>
          </a:schemeClr></a:solidFill><a:effectLst><a:glow/></a:effectLst><a:latin typeface="Arial"/>
          <a:hlinkClick r:id="rId4"/></a:rPr>)",
      R"(<a:rPr><a:solidFill><a:hslClr/></a:solidFill><a:gradFill><a:gsLst>
          <a:gs pos="100000"><a:srgbClr val="FF0000"/></a:gs><a:gs pos="0"><a:srgbClr val="0000FF"/></a:gs>
          </a:gsLst></a:gradFill><a:ea typeface="MS Mincho"/></a:rPr>)",
  };
  for (const char* markup : cases) {
    xml::XmlElement e = fragment(markup);
    RunProperties whole = drawing_parse_run_properties(&e);
    // These three fields are what the formatting read leaves out. Clearing them in the full result
    // lets one comparison cover all the rest, so a field added to only one reader shows up here
    // once a sample sets it.
    whole.language.reset();
    whole.hyperlinkRelationshipId.reset();
    whole.effects.reset();
    EXPECT_EQ(drawing_parse_run_formatting(&e), whole) << markup;
  }
  EXPECT_EQ(drawing_parse_run_formatting(nullptr), RunProperties{});
}

}  // namespace
}  // namespace qp::parse
