/*
 * Checks how two small enums, TextCaps and TextOverflow, are written by name and read back.
 * Reading accepts a name, or a one-key object whose value is null, and goes through two paths with
 * different rules: straight from text, or from a value parsed first. The second path also takes a
 * variant index and words several refusals in more detail, so the paths have separate tables of
 * messages.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "json_test_util.h"
#include "model/json/text_json.h"

namespace qp::model {
namespace {

using testing::content_error;
using testing::expect_written;
using testing::text_error;

TEST(TextEnumsJson, WriteTheirNames) {
  expect_written(TextCaps::None, R"("none")");
  expect_written(TextCaps::Small, R"("small")");
  expect_written(TextCaps::All, R"("all")");
  expect_written(TextOverflow::Overflow, R"("overflow")");
  expect_written(TextOverflow::Clip, R"("clip")");
  expect_written(TextOverflow::Ellipsis, R"("ellipsis")");
  // A field writer given an absent mode writes null.
  expect_written(std::optional<TextOverflow>{}, "null");
}

// The target is optional, so null gives an absent value here and not an error.
TEST(TextEnumsJson, CapsFromText) {
  using Caps = std::optional<TextCaps>;
  auto read = [](const char* text) { return json::from_stored_json<Caps>(text).value(); };
  EXPECT_EQ(read("null"), std::nullopt);
  EXPECT_EQ(read(R"("small")"), TextCaps::Small);
  EXPECT_EQ(read(R"({"all":null})"), TextCaps::All);
  EXPECT_EQ(read(R"( { "none" : null } )"), TextCaps::None);
  struct Case {
    const char* text;
    const char* message;
  };
  // Names are matched by case. A bare true or number gives the short message, and so does an
  // object with no key or with a second one, because the text reader checks these while it scans.
  const std::vector<Case> cases = {
      {R"("Small")", "unknown variant `Small`, expected one of `none`, `small`, `all`"},
      {R"({"all":1})", "invalid type: integer `1`, expected unit"},
      {"true", "expected value"},
      {"1", "expected value"},
      {"{}", "expected value"},
      {R"({"all":null,"none":null})", "expected value"},
      {"{1:null}", "key must be a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<Caps>(c.text), c.message) << c.text;
}

// A number stands for the variant's position counted from zero, so 1 is Small and 2 is Ellipsis.
// Read straight from text, the same 1 is refused.
TEST(TextEnumsJson, CapsAndOverflowFromBufferedValues) {
  auto caps = [](const char* text) {
    return json::deserialize_content<TextCaps>(json::parse_json(text).value()).value();
  };
  EXPECT_EQ(caps(R"("all")"), TextCaps::All);
  EXPECT_EQ(caps(R"({"small":null})"), TextCaps::Small);
  EXPECT_EQ(caps("1"), TextCaps::Small);
  auto overflow = [](const char* text) {
    return json::deserialize_content<TextOverflow>(json::parse_json(text).value()).value();
  };
  EXPECT_EQ(overflow(R"("clip")"), TextOverflow::Clip);
  EXPECT_EQ(overflow(R"({"clip":null})"), TextOverflow::Clip);
  EXPECT_EQ(overflow("2"), TextOverflow::Ellipsis);

  struct Case {
    const char* text;
    const char* message;
  };
  // Three variants allow the indexes 0 to 2, so 3 is just out of range. An object must have
  // exactly one key, and the value under it must be null.
  const std::vector<Case> caps_cases = {
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"small":null,"all":null})", "invalid value: map, expected map with a single key"},
      {"true", "invalid type: boolean `true`, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {"3", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"("Small")", "unknown variant `Small`, expected one of `none`, `small`, `all`"},
      {R"({"Small":null})", "unknown variant `Small`, expected one of `none`, `small`, `all`"},
      {R"({"small":1})", "invalid type: integer `1`, expected unit"},
  };
  for (const auto& c : caps_cases) EXPECT_EQ(content_error<TextCaps>(c.text), c.message) << c.text;
  // 1.0 is a floating-point value, so it is not taken as index 1.
  const std::vector<Case> overflow_cases = {
      {R"("Clip")", "unknown variant `Clip`, expected one of `overflow`, `clip`, `ellipsis`"},
      {R"({"clip":null,"overflow":null})", "invalid value: map, expected map with a single key"},
      {"1.0", "invalid type: floating point `1.0`, expected string or map"},
  };
  for (const auto& c : overflow_cases) {
    EXPECT_EQ(content_error<TextOverflow>(c.text), c.message) << c.text;
  }
}

}  // namespace
}  // namespace qp::model
