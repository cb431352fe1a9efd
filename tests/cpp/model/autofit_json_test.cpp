/*
 * Pins the JSON form of TextAutofit in both directions. Values built by two small helpers are
 * written and compared with exact text, and texts are read and compared with an expected value or
 * an exact error message. The kind travels in a "type" member beside the other members, or as the
 * first element of an array. Values that are parsed first and then converted get their own test,
 * because there a number can stand for the kind.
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

// Leaves both numbers empty, which is also what reading a none or shape text must give, even if
// that text carries a scale.
TextAutofit kind(TextAutofit::Type t) { return TextAutofit{t, std::nullopt, std::nullopt}; }
TextAutofit normal(std::optional<double> scale, std::optional<double> reduction) {
  return TextAutofit{TextAutofit::Type::Normal, scale, reduction};
}

// The normal kind keeps both of its members in the output and writes null for an empty one, while
// none and shape write the tag alone.
TEST(TextAutofitJson, WritesEachKindWithBothNormalMembers) {
  expect_written(kind(TextAutofit::Type::None), R"({"type":"none"})");
  expect_written(kind(TextAutofit::Type::Shape), R"({"type":"shape"})");
  expect_written(normal(0.625, std::nullopt),
                 R"({"type":"normal","fontScale":0.625,"lineSpaceReduction":null})");
  expect_written(normal(std::nullopt, std::nullopt),
                 R"({"type":"normal","fontScale":null,"lineSpaceReduction":null})");
  expect_written(normal(1.0, 0.2), R"({"type":"normal","fontScale":1.0,"lineSpaceReduction":0.2})");
  // The value writer sorts keys by name, so "type" comes last here although the other output puts
  // it first.
  EXPECT_EQ(json::serialize_value(normal(0.5, std::nullopt)),
            R"({"fontScale":0.5,"lineSpaceReduction":null,"type":"normal"})");
}

// JSON has no infinity, so the round trip loses it: infinity becomes null, null reads as an empty
// optional, and the finite 0.1 beside it survives.
TEST(TextAutofitJson, NonFiniteScaleIsWrittenNullAndReadsBackAbsent) {
  const TextAutofit inf = normal(std::numeric_limits<double>::infinity(), 0.1);
  const std::string text = testing::compact(inf);
  EXPECT_EQ(text, R"({"type":"normal","fontScale":null,"lineSpaceReduction":0.1})");
  EXPECT_EQ(read_both<TextAutofit>(text), normal(std::nullopt, 0.1));
}

TEST(TextAutofitJson, ReadsObjectAndPositionalForms) {
  struct Case {
    const char* text;
    TextAutofit expected;
  };
  // Key order is free, an absent member equals null, and members foreign to the kind are dropped.
  // Numbers are not range checked: the integer 62500 becomes 62500.0 and -1 becomes -1.0.
  const std::vector<Case> cases = {
      {R"({"type":"normal"})", normal(std::nullopt, std::nullopt)},
      {R"({"lineSpaceReduction":0.1,"type":"normal"})", normal(std::nullopt, 0.1)},
      {R"({"type":"normal","fontScale":62500})", normal(62500.0, std::nullopt)},
      {R"({"type":"normal","fontScale":null,"lineSpaceReduction":-1})", normal(std::nullopt, -1.0)},
      {R"({"type":"none","fontScale":0.5})", kind(TextAutofit::Type::None)},
      {R"({"type":"shape","shape":true})", kind(TextAutofit::Type::Shape)},
      {R"(["shape"])", kind(TextAutofit::Type::Shape)},
      {R"(["normal",0.9,0.2])", normal(0.9, 0.2)},
      {R"(["normal",null,null])", normal(std::nullopt, std::nullopt)},
  };
  for (const auto& c : cases) EXPECT_EQ(read_both<TextAutofit>(c.text), c.expected) << c.text;
}

TEST(TextAutofitJson, RefusesWithExactMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // In the array form the reported length leaves out the tag, so ["shape",1] has length 1 and
  // ["normal",0.9,0.2,0] has length 3. Both numbers must be present there, if only as null,
  // whereas the object form may omit them.
  const std::vector<Case> cases = {
      {R"({"fontScale":0.5})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"({"type":"none","type":"shape"})", "duplicate field `type`"},
      {R"({"type":"normal","fontScale":0.5,"fontScale":0.6})", "duplicate field `fontScale`"},
      {R"({"type":"Normal"})", "unknown variant `Normal`, expected one of `none`, `shape`, `normal`"},
      {R"({"type":"normAutofit"})",
       "unknown variant `normAutofit`, expected one of `none`, `shape`, `normal`"},
      {R"("none")", R"(invalid type: string "none", expected internally tagged enum TextAutofit)"},
      {R"(["shape",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["none",null,null])", "invalid length 2, expected 0 elements in sequence"},
      {R"(["normal"])", "invalid length 0, expected struct variant TextAutofit::Normal with 2 elements"},
      {R"(["normal",0.9])", "invalid length 1, expected struct variant TextAutofit::Normal with 2 elements"},
      {R"(["normal",0.9,0.2,0])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"normal","fontScale":true})", "invalid type: boolean `true`, expected f64"},
      {R"({"type":"normal","fontScale":"0.5"})", R"(invalid type: string "0.5", expected f64)"},
  };
  for (const auto& c : cases) expect_refused<TextAutofit>(c.text, c.message);
}

TEST(TextAutofitJson, BufferedTagsMayBeIndexes) {
  EXPECT_EQ(json::deserialize_content<TextAutofit>(json::parse_json(R"({"type":2})").value()).value(),
            normal(std::nullopt, std::nullopt));
  EXPECT_EQ(json::deserialize_content<TextAutofit>(json::parse_json("[2,0.9,0.2]").value()).value(),
            normal(0.9, 0.2));
  struct Case {
    const char* text;
    const char* message;
  };
  // Indexes follow the order none, shape, normal, so 2 is normal. An index past the end is a bad
  // value, but a negative or fractional number is already the wrong type.
  const std::vector<Case> cases = {
      {R"({"type":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"type":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type":2.0})", "invalid type: floating point `2.0`, expected variant identifier"},
      {R"({"type":null})", "invalid type: null, expected variant identifier"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_error<TextAutofit>(c.text), c.message) << c.text;
}

}  // namespace
}  // namespace qp::model
