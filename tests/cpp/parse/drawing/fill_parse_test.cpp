/*
 * Checks how fill elements become a ShapeFill, from the plain kinds to gradients with stops, shape
 * and angle. It also checks the predicate that recognises fill element names, and the helper that
 * picks a gradient out of a list of children. Expected values are built as whole structures, so
 * fields that should stay unset are compared too.
 */
#include "parse/drawing/fill_parse.h"

#include <gtest/gtest.h>

#include "parse/child_order.h"
#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using model::ColorValue;
using model::GradientFill;
using model::GradientStop;
using model::ShapeFill;
using testing::fragment;

// Sets rgb alone, so an expected stop or fill also asserts that no theme colour or adjustment was
// read.
ColorValue fill_rgb(const char* v) {
  ColorValue c;
  c.rgb = v;
  return c;
}
// The name is stored as given. It suits names the parser passes through, such as accent1; bg1
// would have to be written as background1 to match.
ColorValue fill_scheme(const char* v) {
  ColorValue c;
  c.themeColor = v;
  return c;
}

// The kind is settled by the element name without its prefix, so a fill with no content still has
// a type: a bare a:solidFill is solid without a colour, and a bare a:gradFill is linear without
// stops. A pattern fill gives nullopt here even with a readable foreground, as does an element
// that is no fill, such as a:ln. Whitespace and unhandled colours ahead of the real colour are
// skipped.
TEST(FillParse, Kinds) {
  ShapeFill solid_red{model::FillType::Solid, fill_rgb("FF0000"), std::nullopt};
  struct Case {
    const char* xml;
    std::optional<ShapeFill> expected;
  } cases[] = {
      {"<a:noFill/>", ShapeFill{FillType::None, std::nullopt, std::nullopt}},
      {"<a:solidFill/>", ShapeFill{FillType::Solid, std::nullopt, std::nullopt}},
      {R"(<a:solidFill><a:hslClr/><a:srgbClr val="FF0000"/></a:solidFill>)", solid_red},
      {R"(<a:solidFill> <a:srgbClr val="FF0000"/></a:solidFill>)", solid_red},
      {R"(<a:blipFill><a:blip r:embed="rId2"/></a:blipFill>)", ShapeFill{FillType::Picture, std::nullopt, std::nullopt}},
      {"<a:grpFill/>", ShapeFill{FillType::Group, std::nullopt, std::nullopt}},
      {R"(<a:pattFill prst="pct5"><a:fgClr><a:srgbClr val="000000"/></a:fgClr></a:pattFill>)", std::nullopt},
      {"<a:gradFill/>", ShapeFill{FillType::Gradient, std::nullopt, GradientFill{GradientType::Linear, std::nullopt, {}}}},
      {"<a:ln/>", std::nullopt},
      {"<p:solidFill/>", ShapeFill{FillType::Solid, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(drawing_parse_fill(fragment(c.xml)), c.expected) << c.xml;
}

// The predicate expects the local name, in exact case and without a prefix, which is why
// "a:solidFill" is refused.
TEST(FillParse, FillElementNames) {
  for (const char* n : {"noFill", "solidFill", "gradFill", "blipFill", "pattFill", "grpFill"})
    EXPECT_TRUE(drawing_is_fill_element(n)) << n;
  for (const char* n : {"ln", "a:solidFill", "SolidFill", "fill", ""})
    EXPECT_FALSE(drawing_is_fill_element(n)) << n;
  // Every child the shape properties' order names: a fill exactly where the order says the child
  // holds the fill's place.
  for (const ChildRank& rank : child_order("spPr")) {
    // A rank is a group of names that share one place in the order, hence the inner loop. A fill
    // name added to the order but not to the predicate, or the other way round, fails here.
    for (std::string_view n : rank)
      EXPECT_EQ(drawing_is_fill_element(n), child_holds_place_of("spPr", n, "noFill")) << n;
  }
}

// Angles are in 60000ths of a degree, so 5400000 becomes 90 and -5400000 becomes -90; text, or a
// number too large for a double, leaves no angle. The angle is read even when a path makes the
// gradient non-linear. An unknown path value counts as Path, but a missing one leaves the gradient
// linear. Stop positions keep their raw 0 to 100000 scale. In the second row three of nine
// children survive; the others have a bad or missing position, no colour, or another element name.
TEST(FillParse, Gradients) {
  struct Case {
    const char* xml;
    GradientFill expected;
  } cases[] = {
      {R"(<a:gradFill><a:gsLst>
            <a:gs pos="0"><a:schemeClr val="accent1"/></a:gs>
            <a:gs pos="50000"><a:srgbClr val="123456"/></a:gs>
            <a:gs pos="100000"><a:schemeClr val="accent2"/></a:gs>
          </a:gsLst><a:lin ang="5400000" scaled="0"/></a:gradFill>)",
       {model::GradientType::Linear, 90.0,
        {{0, fill_scheme("accent1")}, {50000, fill_rgb("123456")}, {100000, fill_scheme("accent2")}}}},
      // Stops stay in document order; unreadable ones are dropped.
      {R"(<a:gradFill><a:gsLst>
            <a:gs pos="100000"><a:srgbClr val="000001"/></a:gs>
            <a:gs pos="100001"><a:srgbClr val="000002"/></a:gs>
            <a:gs pos="-1"><a:srgbClr val="000003"/></a:gs>
            <a:gs pos="50%"><a:srgbClr val="000004"/></a:gs>
            <a:gs pos="20000"/>
            <a:gs><a:srgbClr val="000005"/></a:gs>
            <a:gs pos="-0"><a:srgbClr val="000006"/></a:gs>
            <a:gs pos="0"><a:hslClr/><a:srgbClr val="000007"/></a:gs>
            <a:other pos="0"><a:srgbClr val="000008"/></a:other>
          </a:gsLst></a:gradFill>)",
       {model::GradientType::Linear, std::nullopt,
        {{100000, fill_rgb("000001")}, {-0.0, fill_rgb("000006")}, {0, fill_rgb("000007")}}}},
      {R"(<a:gradFill><a:path path="circle"/></a:gradFill>)", {model::GradientType::Radial, std::nullopt, {}}},
      {R"(<a:gradFill><a:path path="rect"/></a:gradFill>)", {model::GradientType::Rectangular, std::nullopt, {}}},
      {R"(<a:gradFill><a:path path="shape"/></a:gradFill>)", {model::GradientType::Path, std::nullopt, {}}},
      {R"(<a:gradFill><a:path path="other"/></a:gradFill>)", {model::GradientType::Path, std::nullopt, {}}},
      {R"(<a:gradFill><a:path/></a:gradFill>)", {model::GradientType::Linear, std::nullopt, {}}},
      {R"(<a:gradFill><a:path path="circle"/><a:lin ang="-5400000"/></a:gradFill>)", {model::GradientType::Radial, -90.0, {}}},
      {R"(<a:gradFill><a:lin ang="2700000" scaled="1"/></a:gradFill>)", {model::GradientType::Linear, 45.0, {}}},
      {R"(<a:gradFill><a:lin ang="abc"/></a:gradFill>)", {model::GradientType::Linear, std::nullopt, {}}},
      {R"(<a:gradFill><a:lin ang="1e400"/></a:gradFill>)", {model::GradientType::Linear, std::nullopt, {}}},
      {R"(<a:gradFill><a:lin/></a:gradFill>)", {model::GradientType::Linear, std::nullopt, {}}},
  };
  for (const auto& c : cases) {
    auto fill = drawing_parse_fill(fragment(c.xml));
    // Stops the test before the optional is dereferenced below, and names the failing markup.
    ASSERT_TRUE(fill.has_value()) << c.xml;
    EXPECT_EQ(fill->type.text(), "gradient");
    // The colours of a gradient live in its stops, so the fill's single colour must stay unset.
    EXPECT_FALSE(fill->color.has_value());
    EXPECT_EQ(fill->gradient, c.expected) << c.xml;
  }
}

// The helper is given the children of an element such as a:ln and looks past other fills to the
// gradient. It is stricter than drawing_parse_fill, which accepts a gradient without stops.
TEST(FillParse, GradientChild) {
  auto with_stops = fragment(R"(<a:ln><a:solidFill/><a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="FF0000"/></a:gs></a:gsLst></a:gradFill></a:ln>)");
  auto got = drawing_parse_gradient_child(with_stops.children);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->stops.size(), 1u);
  // Three ways to get nothing: a gradient without a stop list, one whose only stop has no colour
  // and is dropped, and no gradient at all.
  for (const char* xml : {"<a:ln><a:gradFill/></a:ln>",
                          "<a:ln><a:gradFill><a:gsLst><a:gs pos=\"0\"/></a:gsLst></a:gradFill></a:ln>",
                          "<a:ln><a:solidFill/></a:ln>"})
    EXPECT_FALSE(drawing_parse_gradient_child(fragment(xml).children).has_value()) << xml;
}

}  // namespace
}  // namespace qp::parse
