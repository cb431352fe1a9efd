/*
 * Pins the JSON form of ColorValue, ShapeEffects and OuterShadow, which are plain records without
 * a tag. Unset colour members and shadow members left at their defaults are not written, so the
 * tests check both the short output and that reading restores the same value. Refusals are matched
 * by exact message, and overlong arrays are tried with both the text and the buffered reader
 * because their messages differ.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "json_test_util.h"
#include "model/json/text_json.h"

namespace qp::model {
namespace {

using testing::content_error;
using testing::expect_refused;
using testing::expect_written;
using testing::read_both;
using testing::text_error;

TEST(ColorValueJson, WritesPresentMembersInOrder) {
  expect_written(ColorValue{}, "{}");
  ColorValue rgb;
  rgb.rgb = "FF0000";
  expect_written(rgb, R"({"rgb":"FF0000"})");
  // The initialiser relies on the declaration order of the members, which is also the order of the
  // written text and of the array form. The explicit false for auto must be written, since it
  // differs from an unset one.
  const ColorValue all{"4472C4", "accent1", "BF", "80", false, 0.75, 0.25, 1.5, 0.5};
  const char* all_text =
      R"({"rgb":"4472C4","themeColor":"accent1","themeTint":"BF","themeShade":"80","auto":false,)"
      R"("luminanceModulation":0.75,"luminanceOffset":0.25,"saturationModulation":1.5,"alpha":0.5})";
  expect_written(all, all_text);
  EXPECT_EQ(read_both<ColorValue>(all_text), all);
  // This writer sorts the keys by name, so "alpha" moves from last to first.
  EXPECT_EQ(json::serialize_value(all),
            R"({"alpha":0.5,"auto":false,"luminanceModulation":0.75,"luminanceOffset":0.25,)"
            R"("rgb":"4472C4","saturationModulation":1.5,"themeColor":"accent1","themeShade":"80",)"
            R"("themeTint":"BF"})");
}

// NaN is written as null, and null reads as an unset member. The value is lost, but the text stays
// readable, unlike a bullet size, which refuses null.
TEST(ColorValueJson, NonFiniteNumberIsNullAndReadsBackAbsent) {
  ColorValue c;
  c.luminanceModulation = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(testing::compact(c), R"({"luminanceModulation":null})");
  EXPECT_EQ(read_both<ColorValue>(R"({"luminanceModulation":null})"), ColorValue{});
}

TEST(ColorValueJson, ReadsAndRefuses) {
  ColorValue tint;
  tint.themeTint = "BF";
  tint.themeColor = "accent1";
  EXPECT_EQ(read_both<ColorValue>(R"({"themeTint":"BF","themeColor":"accent1","x":[{}]})"), tint);
  ColorValue alpha;
  alpha.alpha = 1.0;
  EXPECT_EQ(read_both<ColorValue>(R"({"alpha":1})"), alpha);
  ColorValue positional;
  positional.rgb = "FF0000";
  positional.auto_ = false;
  // Five of nine elements are enough, and the four numbers after them stay unset. A single element
  // is refused in the table below, so not every tail may be left out.
  EXPECT_EQ(read_both<ColorValue>(R"(["FF0000",null,null,null,false])"), positional);
  struct Case {
    const char* text;
    const char* message;
  };
  // A repeated member is refused even when the second one is null. Nothing is converted between
  // types: 191 is not a string, "1" is not a number and 1 is not a boolean.
  const std::vector<Case> cases = {
      {R"({"themeTint":191})", "invalid type: integer `191`, expected a string"},
      {R"({"alpha":"1"})", R"(invalid type: string "1", expected f64)"},
      {R"({"auto":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"rgb":"FF0000","rgb":null})", "duplicate field `rgb`"},
      {R"(["FF0000"])", "invalid length 1, expected struct ColorValue with 9 elements"},
      {R"("FF0000")", R"(invalid type: string "FF0000", expected struct ColorValue)"},
  };
  for (const auto& c : cases) expect_refused<ColorValue>(c.text, c.message);
  // One element too many, so that only the length can be at fault.
  const char* ten = "[null,null,null,null,null,null,null,null,null,null]";
  EXPECT_EQ(text_error<ColorValue>(ten), "trailing characters");
  EXPECT_EQ(content_error<ColorValue>(ten), "invalid length 10, expected 9 elements in sequence");
}

TEST(ShapeEffectsJson, KeepsTheThreeStatesApartAndOmitsShadowDefaults) {
  expect_written(ShapeEffects{}, "{}");
  // A shadow with nothing but defaults still writes an empty object. Dropping it would turn it
  // into no shadow when read back.
  expect_written(ShapeEffects{OuterShadow{}}, R"({"outerShadow":{}})");
  // Sets every shadow member except scaleX, which is therefore missing from the expected text.
  OuterShadow s;
  ColorValue black;
  black.rgb = "000000";
  s.color = black;
  s.blurRadius = 50800;
  s.distance = 38100;
  s.direction = -2700000;
  s.rotateWithShape = false;
  s.scaleY = 0.5;
  s.alignment = "tl";
  const char* text =
      R"({"outerShadow":{"color":{"rgb":"000000"},"blurRadius":50800,"distance":38100,)"
      R"("direction":-2700000,"rotateWithShape":false,"scaleY":0.5,"alignment":"tl"}})";
  expect_written(ShapeEffects{s}, text);
  EXPECT_EQ(read_both<ShapeEffects>(text), ShapeEffects{s});

  // An empty shadow, as object or array, is a present shadow with defaults. In "[[]]" the outer
  // array is ShapeEffects and the inner one its shadow.
  for (const char* with_shadow : {R"({"outerShadow":{}})", R"({"outerShadow":[]})", "[[]]"}) {
    EXPECT_EQ(read_both<ShapeEffects>(with_shadow), ShapeEffects{OuterShadow{}}) << with_shadow;
  }
  // Null and absence both mean no shadow, and the unknown "glow" member is ignored.
  for (const char* without : {"{}", "[]", "[null]", R"({"outerShadow":null,"glow":{}})"}) {
    EXPECT_EQ(read_both<ShapeEffects>(without), ShapeEffects{}) << without;
  }
}

TEST(ShapeEffectsJson, RefusesWithExactMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Shadow members are not optional, so a null alignment is refused although leaving it out gives
  // the default. Duplicates are caught at both nesting levels.
  const std::vector<Case> cases = {
      {R"({"outerShadow":{"blurRadius":1.5}})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"outerShadow":{"rotateWithShape":"false"}})",
       R"(invalid type: string "false", expected a boolean)"},
      {R"({"outerShadow":{"alignment":null}})", "invalid type: null, expected a string"},
      {R"({"outerShadow":{},"outerShadow":{}})", "duplicate field `outerShadow`"},
      {R"({"outerShadow":{"scaleX":1,"scaleX":2}})", "duplicate field `scaleX`"},
      {"true", "invalid type: boolean `true`, expected struct ShapeEffects"},
  };
  for (const auto& c : cases) expect_refused<ShapeEffects>(c.text, c.message);
  OuterShadow scaled;
  scaled.scaleX = 2.0;
  EXPECT_EQ(read_both<ShapeEffects>(R"({"outerShadow":{"scaleX":2,"spread":3}})"), ShapeEffects{scaled});
  // Eight acceptable elements, including a null colour, followed by one extra.
  const char* nine = "[null,0,0,0,true,1,1,\"b\",0]";
  EXPECT_EQ(text_error<OuterShadow>(nine), "trailing characters");
  EXPECT_EQ(content_error<OuterShadow>(nine), "invalid length 9, expected 8 elements in sequence");
}

}  // namespace
}  // namespace qp::model
