/*
 * Checks how fills, gradients, outlines and line ends are written as JSON and read back, with
 * exact texts and messages. A fill nests a gradient, which nests stops with colours, and an
 * outline nests its line ends, so several cases look at how an inner error or an inner unknown
 * kind comes through the outer reader. The types differ in how they treat absent members: some
 * drop the key, others write null, and reading has to accept what was written.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "json_test_util.h"
#include "model/json/fill_json.h"
#include "model/json/outline_json.h"

namespace qp::model {
namespace {

using testing::content_error;
using testing::expect_refused;
using testing::expect_written;
using testing::read_both;
using testing::text_error;

// Sets rgb and nothing else, so the JSON of this colour has that one key.
ColorValue rgb(const char* v) {
  ColorValue c;
  c.rgb = v;
  return c;
}

TEST(ShapeFillJson, WritesTypeThenPresentMembers) {
  // The type is written first and for each fill; color and gradient get a key only when they are
  // present.
  expect_written(ShapeFill{FillType::None, {}, {}}, R"({"type":"none"})");
  expect_written(ShapeFill{FillType::Solid, rgb("FF0000"), {}}, R"({"type":"solid","color":{"rgb":"FF0000"}})");
  // Angle and positions are floating point, so whole values keep a decimal part: 100000 is written
  // as 100000.0.
  GradientFill g{model::GradientType::Linear, 90.0, {GradientStop{0, rgb("000000")}, GradientStop{100000, rgb("FFFFFF")}}};
  expect_written(ShapeFill{FillType::Gradient, {}, g},
                 R"({"type":"gradient","gradient":{"type":"linear","angle":90.0,"stops":[)"
                 R"({"position":0.0,"color":{"rgb":"000000"}},)"
                 R"({"position":100000.0,"color":{"rgb":"FFFFFF"}}]}})");
  // An absent angle is dropped, but stops is written even when empty, because reading refuses a
  // gradient without it.
  expect_written(GradientFill{GradientType::Radial, {}, {}}, R"({"type":"radial","stops":[]})");
  // A stop without colour (never made by the parser) still writes a readable text.
  expect_written(GradientStop{5, std::nullopt}, R"({"position":5.0,"color":{}})");
}

// A kind this system does not name reads as the other kind and is written back as it came, in
// a fill and in a gradient.
TEST(ShapeFillJson, KeepsTypesItDoesNotName) {
  // Names are matched with their case, so "Solid" is not the solid kind but an unnamed one. The
  // original word has to be kept next to Other, since Other alone could not tell these three texts
  // apart when writing.
  for (const char* text : {R"({"type":"Solid"})", R"({"type":"pattern"})", R"({"type":""})"}) {
    const ShapeFill fill = read_both<ShapeFill>(text);
    EXPECT_EQ(fill.type, FillType::Other) << text;
    expect_written(fill, text);
  }
  const char* conic = R"({"type":"gradient","gradient":{"type":"conic","stops":[]}})";
  const ShapeFill fill = read_both<ShapeFill>(conic);
  // ASSERT stops the test here if the gradient is absent, because the next line dereferences it.
  ASSERT_TRUE(fill.gradient);
  EXPECT_EQ(fill.gradient->type, GradientType::Other);
  expect_written(fill, conic);
}

TEST(ShapeFillJson, ReadsAndRefusesEachForm) {
  EXPECT_EQ(read_both<ShapeFill>(R"({"color":null,"type":"solid","extra":[1,2]})"),
            (ShapeFill{FillType::Solid, {}, {}}));
  EXPECT_EQ(read_both<ShapeFill>(R"({"type":"none","color":null,"gradient":null})"),
            (ShapeFill{FillType::None, {}, {}}));
  // Null at position 1 leaves the colour absent, and the gradient inside may use the object form
  // although the fill around it is an array.
  EXPECT_EQ(read_both<ShapeFill>(R"(["gradient",null,{"type":"linear","stops":[]}])"),
            (ShapeFill{FillType::Gradient, {}, GradientFill{GradientType::Linear, {}, {}}}));
  // The expected type is made with from_text so that it comes from the same word, not from the
  // bare Other kind.
  EXPECT_EQ(read_both<ShapeFill>(R"({"type":"pattern"})"), (ShapeFill{NamedKind<FillType>::from_text("pattern"), {}, {}}));
  // An empty object gives a colour with nothing set, which is not the same as an absent colour.
  EXPECT_EQ(read_both<GradientStop>(R"({"position":0,"color":{}})"), (GradientStop{0, ColorValue{}}));
  EXPECT_EQ(read_both<GradientStop>(R"([7,{}])"), (GradientStop{7, ColorValue{}}));
  struct Case {
    const char* text;
    const char* message;
  };
  // The types "g" and "l" are accepted as unnamed kinds, so those cases get as far as the stops
  // and fail on the colour. Null is accepted for the colour of a fill but not for that of a stop.
  // The array with two elements fails at position 2, because the gradient needs its place even
  // when it is absent.
  const std::vector<Case> fills = {
      {R"({"color":{"rgb":"FF0000"}})", "missing field `type`"},
      {R"({"type":"solid","type":"none"})", "duplicate field `type`"},
      {R"(["solid",null])", "invalid length 2, expected struct ShapeFill with 3 elements"},
      {R"({"type":"gradient","gradient":{"type":"linear"}})", "missing field `stops`"},
      {R"({"type":"gradient","gradient":{"type":"linear","stops":{}}})",
       "invalid type: map, expected a sequence"},
      {R"({"type":"g","gradient":{"type":"l","stops":[{"position":50000}]}})", "missing field `color`"},
      {R"({"type":"g","gradient":{"type":"l","stops":[{"position":1,"color":null}]}})",
       "invalid type: null, expected struct ColorValue"},
      {"null", "invalid type: null, expected struct ShapeFill"},
  };
  for (const auto& c : fills) expect_refused<ShapeFill>(c.text, c.message);
  expect_refused<GradientStop>("[1]", "invalid length 1, expected struct GradientStop with 2 elements");
  // With one element too many the message gives the full count, 4, against the three members.
  EXPECT_EQ(content_error<ShapeFill>(R"(["solid",null,null,1])"),
            "invalid length 4, expected 3 elements in sequence");
}

TEST(ShapeOutlineJson, WritesPresentMembersAndFullLineEnds) {
  // An outline has no required member, so an empty one gives an empty object.
  expect_written(ShapeOutline{}, "{}");
  ShapeOutline one;
  one.width = 12700;
  expect_written(one, R"({"width":12700.0})");
  // The keys are read in one order and written in another, which is fixed. The line end writes
  // null for its absent width and length, whereas the outline around it leaves absent members out.
  const ShapeOutline read = read_both<ShapeOutline>(
      R"({"tailEnd":{"type":"none"},"join":"round","cap":"flat","width":9525})");
  expect_written(read, R"({"width":9525.0,"cap":"flat","join":"round",)"
                       R"("tailEnd":{"type":"none","width":null,"length":null}})");
  ShapeOutline nan;
  // The value is infinity, which JSON has no number for, so null is written. The next check reads
  // that null as an absent width, so an infinite width does not survive a round trip.
  nan.width = std::numeric_limits<double>::infinity();
  expect_written(nan, R"({"width":null})");
  EXPECT_EQ(read_both<ShapeOutline>(R"({"width":null})"), ShapeOutline{});
  expect_written(LineEnd{"triangle", "sm", {}}, R"({"type":"triangle","width":"sm","length":null})");
}

TEST(ShapeOutlineJson, ReadsAndRefusesEachForm) {
  // In the array below width is at position 0 and join at position 5 of eight; the nulls leave the
  // other members absent.
  ShapeOutline wj;
  wj.width = 12700;
  wj.join = "round";
  EXPECT_EQ(read_both<ShapeOutline>(R"([12700,null,null,null,null,"round",null,null])"), wj);
  // The key dash is not a member, so it is skipped just like extra with its nested content.
  EXPECT_EQ(read_both<ShapeOutline>(R"({"color":null,"extra":[1,{"a":2}],"dash":"x"})"), ShapeOutline{});
  struct Case {
    const char* text;
    const char* message;
  };
  // A repeated key is refused even when its first value was null. The array [1,null] reports 3 and
  // not 2: the member at position 2 has a default, so the reader moves on to position 3, the first
  // one it cannot do without.
  const std::vector<Case> outlines = {
      {R"({"width":1,"width":2})", "duplicate field `width`"},
      {R"({"style":null,"style":"dash"})", "duplicate field `style`"},
      {"[1,null,null,null,null,null,null]", "invalid length 7, expected struct ShapeOutline with 8 elements"},
      {"[1,null]", "invalid length 3, expected struct ShapeOutline with 8 elements"},
      {R"({"width":"1"})", "invalid type: string \"1\", expected f64"},
      {R"({"cap":1})", "invalid type: integer `1`, expected a string"},
      {R"({"headEnd":{"width":"med"}})", "missing field `type`"},
      {R"({"headEnd":{"type":null}})", "invalid type: null, expected a string"},
      {"null", "invalid type: null, expected struct ShapeOutline"},
  };
  for (const auto& c : outlines) expect_refused<ShapeOutline>(c.text, c.message);
  // All three places are needed in the array, although the object form of a line end may leave out
  // width and length.
  expect_refused<LineEnd>(R"(["none",null])", "invalid length 2, expected struct LineEnd with 3 elements");
  EXPECT_EQ(content_error<ShapeOutline>("[null,null,null,null,null,null,null,null,null]"),
            "invalid length 9, expected 8 elements in sequence");
}

}  // namespace
}  // namespace qp::model
