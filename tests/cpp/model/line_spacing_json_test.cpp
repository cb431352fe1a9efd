/*
 * Checks how a LineSpacing is written as JSON and read back, down to the exact wording of each
 * refusal. Shared helpers do most of the work: they hold the writer families to one expected text
 * and put an input through both the text reader and the content reader. Where the two readers part
 * ways, as with a numeric tag, the tests call the helpers that run a single reader.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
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

LineSpacing pct(double v) { return LineSpacing{LineSpacing::Type::Percent, v}; }
LineSpacing pts(double v) { return LineSpacing{LineSpacing::Type::Points, v}; }

TEST(LineSpacingJson, WritesTypeThenValue) {
  // A whole number keeps a decimal part in the output: 12 is written as 12.0.
  expect_written(pct(1.5), R"({"type":"percent","value":1.5})");
  expect_written(pts(12), R"({"type":"points","value":12.0})");
  // A small value stays in plain decimal digits, while 1e16 below goes to exponent form with a
  // plus sign.
  expect_written(pts(0.00001), R"({"type":"points","value":0.00001})");
  expect_written(pct(1e16), R"({"type":"percent","value":1e+16})");
}

TEST(LineSpacingJson, NonFiniteValueIsNullInOutputAndRefusedInStoredText) {
  const LineSpacing nan = pts(std::numeric_limits<double>::quiet_NaN());
  // The view writer puts null for NaN and the compact writer refuses it, so expect_written, which
  // wants one text from both, cannot serve here.
  EXPECT_EQ(json::serialize_view(nan), R"({"type":"points","value":null})");
  std::string out;
  EXPECT_FALSE(json::serialize_compact(nan, out).ok());
  expect_refused<LineSpacing>(R"({"type":"points","value":null})", "invalid type: null, expected f64");
}

TEST(LineSpacingJson, ReadsObjectAndPositionalForms) {
  struct Case {
    const char* text;
    LineSpacing expected;
  };
  const std::vector<Case> cases = {
      {R"({"value":1.5,"type":"percent"})", pct(1.5)},
      {R"({"type":"points","value":9,"other":[1,2]})", pts(9)},
      {R"({"type":"points","value":-3})", pts(-3)},
      {R"(["points",12])", pts(12)},
      {R"(["percent",0.9])", pct(0.9)},
  };
  for (const auto& c : cases) EXPECT_EQ(read_both<LineSpacing>(c.text), c.expected) << c.text;
}

TEST(LineSpacingJson, RefusesWithExactMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // In the positional form the reported length leaves out the tag: ["points"] gives 0 and
  // ["points",12,13] gives 2. Tags are matched by case, so Percent is an unknown variant.
  const std::vector<Case> cases = {
      {R"({"type":"points"})", "missing field `value`"},
      {R"({"value":1})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"({"type":"percent","type":"points","value":1})", "duplicate field `type`"},
      {R"({"type":"points","value":1,"value":2})", "duplicate field `value`"},
      {R"({"type":"Percent","value":1})", "unknown variant `Percent`, expected `percent` or `points`"},
      {R"(["points"])", "invalid length 0, expected struct variant LineSpacing::Points with 1 element"},
      {R"(["percent"])", "invalid length 0, expected struct variant LineSpacing::Percent with 1 element"},
      {R"(["points",12,13])", "invalid length 2, expected 1 element in sequence"},
      {"1.5", "invalid type: floating point `1.5`, expected internally tagged enum LineSpacing"},
      {R"("points")", R"(invalid type: string "points", expected internally tagged enum LineSpacing)"},
      {R"({"type":"points","value":"12"})", R"(invalid type: string "12", expected f64)"},
  };
  for (const auto& c : cases) expect_refused<LineSpacing>(c.text, c.message);
}

TEST(LineSpacingJson, NumericTagOnlyInBufferedValues) {
  // A buffered tag may be the index of the variant: 1 is points, and 2 is already out of range.
  // The text reader refuses the same number as a type error.
  EXPECT_EQ(json::deserialize_content<LineSpacing>(
                json::parse_json(R"({"type":1,"value":6})").value()).value(),
            pts(6));
  EXPECT_EQ(content_error<LineSpacing>(R"({"type":2,"value":6})"),
            "invalid value: integer `2`, expected variant index 0 <= i < 2");
  EXPECT_EQ(content_error<LineSpacing>(R"({"type":true,"value":6})"),
            "invalid type: boolean `true`, expected variant identifier");
  EXPECT_EQ(text_error<LineSpacing>(R"({"type":1,"value":6})"),
            "invalid type: integer `1`, expected variant identifier");
}

TEST(LineSpacingJson, OptionalReadsNullAsAbsent) {
  auto absent = json::from_stored_json<std::optional<LineSpacing>>(" null ");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent.value().has_value());
  // Input that ends inside the word is told apart from input with a wrong letter.
  EXPECT_EQ(text_error<std::optional<LineSpacing>>("nul"), "EOF while parsing a value");
  EXPECT_EQ(text_error<std::optional<LineSpacing>>("nulx"), "expected ident");
}

}  // namespace
}  // namespace qp::model
