#include <gtest/gtest.h>

#include "save/fill_writer.h"
#include "save_fixture.h"

namespace qp::save {
namespace {

using model::ColorValue;
using model::FillType;
using model::GradientFill;
using model::GradientStop;
using model::LineEnd;
using model::ShapeFill;
using model::ShapeOutline;
using testing::markup;
using testing::rgb;


GradientFill gradient(const char* type, std::optional<double> angle, std::vector<GradientStop> stops) {
  return GradientFill{model::NamedKind<model::GradientType>::from_text(type), angle, std::move(stops)};
}

TEST(FillWriteElement, Forms) {
  ColorValue lum_only;
  lum_only.luminanceModulation = 0.5;
  const auto two_stops = std::vector<GradientStop>{{0, rgb("FF0000")}, {100000, rgb("0000FF")}};
  struct Case {
    const char* name;
    ShapeFill fill;
    const char* expected;
  } cases[] = {
      {"none ignores its colour", ShapeFill{FillType::None, rgb("FF0000"), std::nullopt}, "<a:noFill/>"},
      {"solid", ShapeFill{FillType::Solid, rgb("ABCDEF"), std::nullopt},
       R"(<a:solidFill><a:srgbClr val="ABCDEF"/></a:solidFill>)"},
      {"linear", ShapeFill{FillType::Gradient, std::nullopt, gradient("linear", 90, two_stops)},
       R"(<a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="FF0000"/></a:gs><a:gs pos="100000">)"
       R"(<a:srgbClr val="0000FF"/></a:gs></a:gsLst><a:lin ang="5400000" scaled="1"/></a:gradFill>)"},
      {"linear without angle, rounded position and angle",
       ShapeFill{FillType::Gradient, std::nullopt, gradient("linear", std::nullopt, {{49999.5, rgb("000000")}})},
       R"(<a:gradFill><a:gsLst><a:gs pos="50000"><a:srgbClr val="000000"/></a:gs></a:gsLst>)"
       R"(<a:lin ang="0" scaled="1"/></a:gradFill>)"},
      {"angle 30.5", ShapeFill{FillType::Gradient, std::nullopt, gradient("linear", 30.5, {})},
       R"(<a:gradFill><a:gsLst/><a:lin ang="1830000" scaled="1"/></a:gradFill>)"},
      {"radial", ShapeFill{FillType::Gradient, std::nullopt, gradient("radial", std::nullopt, {})},
       R"(<a:gradFill><a:gsLst/><a:path path="circle"/></a:gradFill>)"},
      {"rectangular", ShapeFill{FillType::Gradient, std::nullopt, gradient("rectangular", 10, {})},
       R"(<a:gradFill><a:gsLst/><a:path path="rect"/></a:gradFill>)"},
      {"path", ShapeFill{FillType::Gradient, std::nullopt, gradient("path", std::nullopt, {})},
       R"(<a:gradFill><a:gsLst/><a:path path="shape"/></a:gradFill>)"},
      {"unknown gradient type", ShapeFill{FillType::Gradient, std::nullopt, gradient("Linear", std::nullopt, {})},
       R"(<a:gradFill><a:gsLst/><a:path path="shape"/></a:gradFill>)"},
  };
  for (const Case& c : cases) {
    auto element = fill_write_element(c.fill, "a", "ppt/slides/slide1.xml");
    ASSERT_TRUE(element.ok()) << c.name << ": " << element.error().message();
    EXPECT_EQ(markup(*element), c.expected) << c.name;
  }
}

TEST(FillWriteElement, FillsThatCannotBeWrittenFailTheSave) {
  ColorValue lum_only;
  lum_only.luminanceModulation = 0.5;
  struct Case {
    ShapeFill fill;
    const char* message;
  } cases[] = {
      {ShapeFill{FillType::Solid, std::nullopt, std::nullopt}, "solid fill without a serializable color"},
      {ShapeFill{FillType::Solid, lum_only, std::nullopt}, "solid fill without a serializable color"},
      {ShapeFill{FillType::Gradient, std::nullopt, std::nullopt}, "gradient fill without stops"},
      {ShapeFill{FillType::Gradient, std::nullopt, gradient("linear", 0, {{0, rgb("FF0000")}, {1, lum_only}})},
       "gradient stop without a color"},
      {ShapeFill{FillType::Gradient, std::nullopt, gradient("linear", 0, {{0, std::nullopt}})},
       "gradient stop without a color"},
      {ShapeFill{model::NamedKind<FillType>::from_text("Solid"), rgb("FF0000"), std::nullopt}, R"(unsupported fill type "Solid")"},
      {ShapeFill{FillType::Picture, std::nullopt, std::nullopt}, R"(unsupported fill type "picture")"},
      {ShapeFill{FillType::Group, std::nullopt, std::nullopt}, R"(unsupported fill type "group")"},
      {ShapeFill{model::NamedKind<FillType>::from_text("a\"b\n"), std::nullopt, std::nullopt}, R"(unsupported fill type "a\"b\n")"},
  };
  for (const Case& c : cases) {
    auto element = fill_write_element(c.fill, "a", "ppt/slides/slide9.xml");
    ASSERT_FALSE(element.ok()) << c.message;
    EXPECT_EQ(element.error().message(), std::string("could not write ppt/slides/slide9.xml: ") + c.message);
  }
}

TEST(OutlineWriteElement, Forms) {
  ColorValue unwritable;
  unwritable.alpha = 0.5;
  ShapeOutline width_only;
  width_only.width = 12700.4;
  ShapeOutline dashed;
  dashed.join = "round";
  dashed.style = "dash";
  dashed.tailEnd = LineEnd{"triangle", std::nullopt, std::nullopt};
  ShapeOutline both;
  both.color = rgb("FF0000");
  both.gradient = gradient("linear", 0, {{0, rgb("00FF00")}});
  ShapeOutline fallback_to_gradient;
  fallback_to_gradient.color = unwritable;
  fallback_to_gradient.gradient = gradient("radial", std::nullopt, {{0, rgb("00FF00")}});
  ShapeOutline only_unwritable;
  only_unwritable.color = unwritable;
  only_unwritable.cap = "rnd";
  ShapeOutline ends;
  ends.headEnd = LineEnd{"arrow", "sm", "lg"};
  ends.join = "not a name";  // cannot be an element: left out

  struct Case {
    const char* name;
    ShapeOutline outline;
    const char* expected;
  } cases[] = {
      {"no members", ShapeOutline{}, "<a:ln><a:noFill/></a:ln>"},
      {"width only", width_only, R"(<a:ln w="12700"/>)"},
      {"dash, join, tail", dashed,
       R"(<a:ln><a:prstDash val="dash"/><a:round/><a:tailEnd type="triangle"/></a:ln>)"},
      {"colour wins over gradient", both, R"(<a:ln><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln>)"},
      {"gradient when the colour cannot be written", fallback_to_gradient,
       R"(<a:ln><a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="00FF00"/></a:gs></a:gsLst>)"
       R"(<a:path path="circle"/></a:gradFill></a:ln>)"},
      {"nothing writable", only_unwritable, R"(<a:ln cap="rnd"/>)"},
      {"head end attributes", ends, R"(<a:ln><a:headEnd len="lg" type="arrow" w="sm"/></a:ln>)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(markup(outline_write_element(c.outline, "a")), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace qp::save
