/*
 * Checks the readers for outlines, outer shadows, theme style references and whole shape styles
 * against small XML fragments. Each test builds its expected model values first, lists them beside
 * the XML in a table, then parses every row and compares whole objects, so a field that changes
 * unexpectedly fails the row as well. Many rows hold malformed or partial input, and the expected
 * value there is normally the untouched default instead of an error.
 */
#include <gtest/gtest.h>

#include "parse/drawing/effects_parse.h"
#include "parse/drawing/line_parse.h"
#include "parse/drawing/style_parse.h"
#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using model::ColorValue;
using model::LineEnd;
using model::OuterShadow;
using model::ShapeOutline;
using model::ShapeStyle;
using model::StyleReference;
using testing::fragment;

ColorValue line_scheme(const char* v) {
  ColorValue c;
  c.themeColor = v;
  return c;
}

TEST(LineParse, Outlines) {
  ShapeOutline full;
  full.width = 12700;
  full.color = line_scheme("accent1");
  full.style = "dash";
  full.join = "round";
  full.headEnd = LineEnd{"triangle", std::nullopt, std::nullopt};
  // The XML for this outline has a tailEnd with no attributes, and a missing type reads as "none".
  // An empty type is different: the capped outline below keeps it as an empty string.
  full.tailEnd = LineEnd{"none", std::nullopt, std::nullopt};

  // The row for this outline puts a gradFill with one accent2 stop ahead of an accent1 solidFill.
  // Both survive, so neither fill cancels the other.
  ShapeOutline gradient_line;
  gradient_line.gradient = model::GradientFill{model::GradientType::Linear, std::nullopt, {{0, line_scheme("accent2")}}};
  gradient_line.color = line_scheme("accent1");

  ShapeOutline miter, bevel, capped, negative;
  miter.join = "miter";
  // Its row lists a:bevel and then a:round, and bevel is the join that remains.
  bevel.join = "bevel";
  capped.cap = "rnd";
  capped.headEnd = LineEnd{"", "sm", "lg"};
  // Width takes fractions and negative numbers as written. Text such as "thin", or 1e400, which is
  // too large for a double, leaves the default.
  negative.width = -5.5;

  // The noFill row expects a wholly default outline: its width of 25400 and its dash are dropped
  // too. An empty gradFill and a pattFill give the same result.
  struct Case {
    const char* xml;
    ShapeOutline expected;
  } cases[] = {
      {R"(<a:ln w="12700"><a:solidFill><a:schemeClr val="accent1"/></a:solidFill><a:prstDash val="dash"/><a:round/><a:headEnd type="triangle"/><a:tailEnd/></a:ln>)",
       full},
      {R"(<a:ln w="25400"><a:noFill/><a:prstDash val="dash"/></a:ln>)", ShapeOutline{}},
      {R"(<a:ln><a:gradFill/></a:ln>)", ShapeOutline{}},
      {R"(<a:ln><a:pattFill prst="pct5"><a:fgClr><a:srgbClr val="FF0000"/></a:fgClr></a:pattFill></a:ln>)", ShapeOutline{}},
      // Colour and gradient are read independently.
      {R"(<a:ln><a:gradFill><a:gsLst><a:gs pos="0"><a:schemeClr val="accent2"/></a:gs></a:gsLst></a:gradFill><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:ln>)",
       gradient_line},
      {R"(<a:ln><a:miter lim="800000"/></a:ln>)", miter},
      {R"(<a:ln><a:bevel/><a:round/></a:ln>)", bevel},
      {R"(<a:ln cap="rnd"><a:headEnd type="" w="sm" len="lg"/></a:ln>)", capped},
      {R"(<a:ln w="-5.5"/>)", negative},
      {R"(<a:ln w="thin"/>)", ShapeOutline{}},
      {R"(<a:ln w="1e400"/>)", ShapeOutline{}},
  };
  for (const auto& c : cases) EXPECT_EQ(drawing_parse_line(fragment(c.xml)), c.expected) << c.xml;
}

TEST(EffectsParse, OuterShadow) {
  ColorValue black;
  black.rgb = "000000";
  // Alpha is counted in 100000ths, so the val of 40000 in the XML becomes 0.4.
  black.alpha = 0.4;
  OuterShadow written{black, 50800, 38100, 5400000, false, 1.0, 1.0, "tl"};
  // Its row has a negative blur, a distance that is not a number and the unknown alignment
  // "center". Each falls back to its own default and the shadow itself is still reported.
  OuterShadow defaults;
  OuterShadow flipped;
  // Scales use the same 100000ths: sx -100000 gives -1.0 and sy 50000 gives 0.5. A negative scale
  // and a negative direction are both kept.
  flipped.scaleX = -1.0;
  flipped.scaleY = 0.5;
  flipped.alignment = "ctr";
  flipped.direction = -600000;
  OuterShadow kept_rotation;
  // The text "off" does not switch rotation off, while "0" in the first row does. The same row
  // shows that sx "1.5" and a blur one above 10^15 are ignored.
  kept_rotation.rotateWithShape = true;

  struct Case {
    const char* xml;
    // An effect list that is empty, or holds just an inner shadow and a glow, gives an empty
    // ShapeEffects. Having no effectLst at all gives nullopt, so callers can tell the two apart.
    std::optional<model::ShapeEffects> expected;
  } cases[] = {
      {R"(<p:spPr><a:effectLst><a:outerShdw blurRad="50800" dist="38100" dir="5400000" algn="tl" rotWithShape="0"><a:prstClr val="black"><a:alpha val="40000"/></a:prstClr></a:outerShdw></a:effectLst></p:spPr>)",
       model::ShapeEffects{written}},
      {R"(<p:spPr><a:effectLst><a:outerShdw blurRad="-5" dist="x" algn="center"/></a:effectLst></p:spPr>)",
       model::ShapeEffects{defaults}},
      {R"(<p:spPr><a:effectLst><a:outerShdw sx="-100000" sy="50000" algn="ctr" dir="-600000"/></a:effectLst></p:spPr>)",
       model::ShapeEffects{flipped}},
      {R"(<p:spPr><a:effectLst><a:outerShdw rotWithShape="off" sx="1.5" blurRad="1000000000000001"/></a:effectLst></p:spPr>)",
       model::ShapeEffects{kept_rotation}},
      {R"(<p:spPr><a:effectLst/></p:spPr>)", model::ShapeEffects{}},
      {R"(<p:spPr><a:effectLst><a:innerShdw blurRad="5"/><a:glow/></a:effectLst></p:spPr>)", model::ShapeEffects{}},
      {R"(<p:spPr><a:ln/></p:spPr>)", std::nullopt},
  };
  // The parser takes the children of spPr, not the spPr element itself.
  for (const auto& c : cases)
    EXPECT_EQ(drawing_parse_effects(fragment(c.xml).children), c.expected) << c.xml;
}

TEST(StyleParse, References) {
  // An idx that is missing or does not fit 32 unsigned bits becomes 0. The -1 row proves that it
  // does not wrap, since wrapping would give 4294967295, which is itself a valid value in the last
  // fillRef row.
  struct Case {
    const char* xml;
    StyleReference expected;
  } cases[] = {
      {R"(<a:fillRef idx="1"><a:schemeClr val="accent1"/></a:fillRef>)", {1, line_scheme("accent1")}},
      {R"(<a:fillRef idx="+1001"/>)", {1001, std::nullopt}},
      {R"(<a:fillRef idx="-1"/>)", {0, std::nullopt}},
      {R"(<a:fillRef idx="4294967296"/>)", {0, std::nullopt}},
      {R"(<a:fillRef idx="4294967295"/>)", {4294967295u, std::nullopt}},
      {R"(<a:lnRef/>)", {0, std::nullopt}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(drawing_parse_style_reference(fragment(c.xml)), c.expected) << c.xml;
}

TEST(StyleParse, ShapeStyle) {
  const char* kStyle =
      R"(<p:style><a:lnRef idx="2"><a:schemeClr val="accent1"/></a:lnRef>
           <a:fillRef idx="1"><a:schemeClr val="accent1"/></a:fillRef>
           <a:effectRef idx="0"><a:schemeClr val="accent1"/></a:effectRef>
           <a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef></p:style>)";
  // The fill reference comes before the line reference here, the reverse of their order in the
  // XML, hence idx 1 and then 2. The effectRef and the "minor" font index leave no trace in the
  // result.
  ShapeStyle referenced{line_scheme("lt1"), StyleReference{1, line_scheme("accent1")},
                        StyleReference{2, line_scheme("accent1")}, false, false};
  ShapeStyle fill_off;
  // An unsupported fill wins over a usable one: solidFill followed by pattFill still disables the
  // fill.
  fill_off.fillDisabled = true;
  ShapeStyle line_off;
  // A line counts as disabled when it has noFill, pattFill, blipFill or a gradFill without stops,
  // even next to a solidFill. One gradient stop is enough to avoid this.
  line_off.lineDisabled = true;
  ShapeStyle referenced_line_off = referenced;
  // Switching the line off in spPr sets the flag but keeps the line reference taken from the
  // style.
  referenced_line_off.lineDisabled = true;
  ShapeStyle font_only;
  font_only.fontColor = line_scheme("dk1");

  struct Case {
    const char* style;
    const char* sp_pr;
    // The expected value is nullopt when neither element contributes anything, as with an empty
    // p:style or with plain solid fills.
    std::optional<ShapeStyle> expected;
  } cases[] = {
      {kStyle, nullptr, referenced},
      {kStyle, R"(<p:spPr><a:ln><a:noFill/></a:ln></p:spPr>)", referenced_line_off},
      {nullptr, R"(<p:spPr><a:pattFill/></p:spPr>)", fill_off},
      {nullptr, R"(<p:spPr><a:solidFill/><a:pattFill/></p:spPr>)", fill_off},
      {nullptr, R"(<p:spPr><a:ln><a:noFill/></a:ln></p:spPr>)", line_off},
      {nullptr, R"(<p:spPr><a:ln><a:gradFill/></a:ln></p:spPr>)", line_off},
      {nullptr, R"(<p:spPr><a:ln><a:pattFill/></a:ln></p:spPr>)", line_off},
      {nullptr, R"(<p:spPr><a:ln><a:solidFill/><a:blipFill/></a:ln></p:spPr>)", line_off},
      {nullptr, R"(<p:spPr><a:ln><a:solidFill/><a:gradFill/></a:ln></p:spPr>)", line_off},
      {nullptr, R"(<p:spPr><a:solidFill/><a:ln w="1"><a:solidFill/></a:ln></p:spPr>)", std::nullopt},
      {nullptr, R"(<p:spPr><a:ln><a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="0"/></a:gs></a:gsLst></a:gradFill></a:ln></p:spPr>)",
       std::nullopt},
      {nullptr, nullptr, std::nullopt},
      {"<p:style/>", nullptr, std::nullopt},
      {R"(<p:style><a:fontRef idx="major"><a:schemeClr val="dk1"/></a:fontRef></p:style>)", nullptr, font_only},
  };
  for (const auto& c : cases) {
    // These hold the parsed trees for the length of the call. A null in the table means the
    // element is absent, which the parser receives as XmlElement::empty().
    std::optional<xml::XmlElement> style, sp_pr;
    if (c.style) style = fragment(c.style);
    if (c.sp_pr) sp_pr = fragment(c.sp_pr);
    EXPECT_EQ(drawing_parse_shape_style(style ? *style : xml::XmlElement::empty(),
                                        sp_pr ? *sp_pr : xml::XmlElement::empty()),
              c.expected)
        << (c.style ? c.style : "-") << " / " << (c.sp_pr ? c.sp_pr : "-");
  }
}

}  // namespace
}  // namespace qp::parse
