/*
 * Pins the JSON forms of Bullet and of its font, colour and size companions. Bullet keeps its tag
 * among the variant's own members, while the other three put the payload under a separate "value"
 * member; both styles also have an array form. The tests compare written text exactly, read
 * accepted texts back into values, and match refusals by their full message. They also record
 * where reading straight from text and reading an already parsed value give different results, and
 * cover the stored-text functions for Bullet.
 */
#include <gtest/gtest.h>

#include <string>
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

Bullet character(std::string v) { return Bullet{Bullet::Character{std::move(v)}}; }
// Takes restart explicitly because its false value affects the output: the writer leaves the
// member out when it is false.
Bullet auto_number(std::string scheme, uint32_t start, bool restart) {
  return Bullet{Bullet::AutoNumber{std::move(scheme), start, restart}};
}
Bullet none() { return Bullet{Bullet::None{}}; }

TEST(BulletJson, WritesEachVariant) {
  expect_written(none(), R"({"type":"none"})");
  expect_written(character("•"), R"({"type":"character","value":"•"})");
  // A quote and a control character are escaped; the budget counts the escapes.
  expect_written(character("\"\x01"), R"({"type":"character","value":"\"\u0001"})");
  // With restart false the member is absent, and with true it is written last. The start number
  // has no such shortcut, so even 0 appears in the text. The value 4294967295 is the largest a
  // uint32_t holds and must come out unsigned.
  expect_written(auto_number("arabicPeriod", 1, false),
                 R"({"type":"autoNumber","scheme":"arabicPeriod","startAt":1})");
  expect_written(auto_number("romanUcPeriod", 4294967295u, true),
                 R"({"type":"autoNumber","scheme":"romanUcPeriod","startAt":4294967295,"restart":true})");
  expect_written(auto_number("alphaLcParenR", 0, false),
                 R"({"type":"autoNumber","scheme":"alphaLcParenR","startAt":0})");
}

TEST(BulletJson, ReadsObjectAndPositionalForms) {
  struct Case {
    const char* text;
    Bullet expected;
  };
  // Members that do not belong to the chosen variant are ignored, even familiar ones such as
  // "value" on none or "scheme" on character. The tag may come last, so the members before it have
  // to be kept until the variant is known. A missing restart reads as false in both the object and
  // the array form, which matches what the writer omits.
  const std::vector<Case> cases = {
      {R"({"type":"none","extra":1})", none()},
      {R"({"type":"none","value":"x"})", none()},
      {R"({"value":"-","type":"character"})", character("-")},
      {R"({"type":"character","value":"*","scheme":"x"})", character("*")},
      {R"({"type":"autoNumber","scheme":"arabicPeriod","startAt":1})",
       auto_number("arabicPeriod", 1, false)},
      {R"({"restart":true,"startAt":7,"scheme":"s","type":"autoNumber"})", auto_number("s", 7, true)},
      {R"(["autoNumber","arabicPeriod",3,true])", auto_number("arabicPeriod", 3, true)},
      {R"(["autoNumber","arabicPeriod",3])", auto_number("arabicPeriod", 3, false)},
      {R"(["character","•"])", character("•")},
      {R"(["none"])", none()},
      {R"({"type":"autoNumber","scheme":"s","startAt":4294967295})",
       auto_number("s", 4294967295u, false)},
  };
  for (const auto& c : cases) EXPECT_EQ(read_both<Bullet>(c.text), c.expected) << c.text;
}

TEST(BulletJson, RefusesWithExactMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // When several members are missing, the first in declaration order is reported: a bare
  // autoNumber complains about scheme, not startAt. An explicit null for restart is refused
  // although leaving it out is fine. The number 4294967296 is one past the uint32_t range and
  // fails as a bad value, as -1 does, while 1.0 fails as a wrong type. Array lengths again leave
  // out the tag, so ["autoNumber","arabicPeriod"] counts as 1. Variant names are case sensitive.
  const std::vector<Case> cases = {
      {R"(["none",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"type":"autoNumber","scheme":"s","restart":true})", "missing field `startAt`"},
      {R"({"type":"autoNumber"})", "missing field `scheme`"},
      {R"({"type":"autoNumber","scheme":"s","startAt":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"autoNumber","scheme":"s","startAt":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"type":"autoNumber","scheme":"s","startAt":1.0})",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"type":"autoNumber","scheme":"s","startAt":1,"restart":null})",
       "invalid type: null, expected a boolean"},
      {R"({"type":"autoNumber","scheme":"s","scheme":"t","startAt":1})", "duplicate field `scheme`"},
      {R"(["autoNumber"])",
       "invalid length 0, expected struct variant Bullet::AutoNumber with 3 elements"},
      {R"(["autoNumber","arabicPeriod"])",
       "invalid length 1, expected struct variant Bullet::AutoNumber with 3 elements"},
      {R"(["autoNumber","s",1,true,1])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["character"])", "invalid length 0, expected struct variant Bullet::Character with 1 element"},
      {R"(["character","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"({"type":"character"})", "missing field `value`"},
      {R"({"type":"character","value":1})", "invalid type: integer `1`, expected a string"},
      {R"({"type":"character","value":"a","value":"b"})", "duplicate field `value`"},
      {R"("character")", R"(invalid type: string "character", expected internally tagged enum Bullet)"},
      {"null", "invalid type: null, expected internally tagged enum Bullet"},
      {"7", "invalid type: integer `7`, expected internally tagged enum Bullet"},
      {R"({"type":"AutoNumber"})",
       "unknown variant `AutoNumber`, expected one of `character`, `autoNumber`, `none`"},
      {R"({"type":"Character","value":"a"})",
       "unknown variant `Character`, expected one of `character`, `autoNumber`, `none`"},
      {R"({"type":"none","type":"none"})", "duplicate field `type`"},
      {"{}", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"({"value":"a"})", "missing field `type`"},
  };
  for (const auto& c : cases) expect_refused<Bullet>(c.text, c.message);
}

// Indexes follow the order character, autoNumber, none, so 1 selects autoNumber and 2 selects
// none. Reordering the variants would change the meaning of such input without any compile error.
TEST(BulletJson, VariantIndexOnlyInBufferedValues) {
  const char* one = R"({"type":1,"scheme":"x","startAt":1})";
  EXPECT_EQ(json::deserialize_content<Bullet>(json::parse_json(one).value()).value(),
            auto_number("x", 1, false));
  // The same text is refused when read directly, where the tag must be a name.
  EXPECT_EQ(text_error<Bullet>(one), "invalid type: integer `1`, expected variant identifier");
  EXPECT_EQ(content_error<Bullet>(R"({"type":3})"),
            "invalid value: integer `3`, expected variant index 0 <= i < 3");
  // An empty message means that the value was accepted, here as none.
  EXPECT_EQ(content_error<Bullet>(R"([2])"), "");
  EXPECT_EQ(content_error<Bullet>(R"({"type":-1})"),
            "invalid type: integer `-1`, expected variant identifier");
  EXPECT_EQ(text_error<Bullet>(R"([2])"), "invalid type: integer `2`, expected variant identifier");
}

// Stored text must survive a full round trip, so the samples include a quote, a non-ASCII
// character and a newline, plus both restart states and a zero start.
TEST(BulletJson, StoredTextRoundTripsAndKeepsItsFrame) {
  for (const Bullet& b : {none(), character("\"•\n"), auto_number("arabicPeriod", 3, true),
                          auto_number("x", 0, false)}) {
    const std::string text = bullet_stored_json(b);
    auto back = bullet_from_stored_json(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(back.value(), b);
  }
  // Whitespace around the value is allowed on both sides, but any other character after it is an
  // error.
  EXPECT_TRUE(bullet_from_stored_json(" \t{\"type\":\"none\"}\r\n ").ok());
  auto trailing = bullet_from_stored_json(R"({"type":"none"} x)");
  ASSERT_FALSE(trailing.ok());
  // The closing brace is character 15 and the space is 16, so the stray x is reported at column
  // 17. Columns count from 1.
  EXPECT_EQ(trailing.error().text(), "trailing characters at line 1 column 17");
  // Input holding only whitespace fails as an early end of input and does not yield a default
  // bullet.
  auto empty = bullet_from_stored_json("  ");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "EOF while parsing a value");
  // The newline moves the tag to the second line, where "type" fills columns 1 to 6, the colon is
  // 7 and the 2 is 8. A numeric tag is refused here too, so stored text follows the direct text
  // reader.
  auto bad_tag = bullet_from_stored_json("{\n\"type\":2}");
  ASSERT_FALSE(bad_tag.ok());
  EXPECT_EQ(bad_tag.error().text(),
            "invalid type: integer `2`, expected variant identifier at line 2 column 8");
}

// --- BulletFont, BulletColor, BulletSize ---------------------------------------------------

BulletFont typeface(std::string v) { return BulletFont{BulletFont::Typeface{std::move(v)}}; }
BulletSize percent(double v) { return BulletSize{BulletSize::Percent{v}}; }
BulletSize points(double v) { return BulletSize{BulletSize::Points{v}}; }

// followText has no payload and writes no "value" member at all. A colour with nothing set still
// writes an empty object, which keeps it distinct from followText. Whole sizes keep a decimal
// part, so 12 is written as 12.0.
TEST(BulletAppearanceJson, WritesEachVariant) {
  expect_written(BulletFont{BulletFont::FollowText{}}, R"({"type":"followText"})");
  expect_written(typeface("Wingdings"), R"({"type":"typeface","value":"Wingdings"})");
  expect_written(BulletColor{BulletColor::FollowText{}}, R"({"type":"followText"})");
  ColorValue red;
  red.rgb = "FF0000";
  expect_written(BulletColor{BulletColor::Color{red}}, R"({"type":"color","value":{"rgb":"FF0000"}})");
  expect_written(BulletColor{BulletColor::Color{}}, R"({"type":"color","value":{}})");
  expect_written(BulletSize{BulletSize::FollowText{}}, R"({"type":"followText"})");
  expect_written(percent(0.75), R"({"type":"percent","value":0.75})");
  expect_written(points(12), R"({"type":"points","value":12.0})");
}

// The writers treat a non-finite size differently: the output writer puts null in its place, while
// serialize_compact reports an error. Since null does not read back as a size, storing it would
// produce text that could not be loaded.
TEST(BulletAppearanceJson, NonFiniteSizeIsNullInOutputAndRefusedInStoredText) {
  const BulletSize nan = percent(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(json::serialize_view(nan), R"({"type":"percent","value":null})");
  const std::string view = json::serialize_view(nan);
  // The budget starts at the exact length of the view output, so ending at zero shows that the two
  // writers agree on the byte count, including the four bytes of null.
  json::BudgetWriter budget(view.size());
  EXPECT_TRUE(json::serialize_budget(nan, budget).ok());
  EXPECT_EQ(budget.remaining, 0u);
  std::string out;
  auto stored = json::serialize_compact(nan, out);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().kind, json::JsonWriteError::Kind::NonFinite);
  // What the output writers give for it does not read back as a size.
  expect_refused<BulletSize>(R"({"type":"percent","value":null})", "invalid type: null, expected f64");
}

TEST(BulletAppearanceJson, ReadsEveryAcceptedForm) {
  const BulletFont follow{BulletFont::FollowText{}};
  // A variant without payload accepts a missing value or null. The tag may also be an object with
  // the variant name as its single key and null inside. Unknown members are skipped, whatever
  // their nesting.
  for (const char* text : {R"({"type":"followText"})", R"({"type":"followText","value":null})",
                           R"({"value":null,"type":"followText"})", R"(["followText",null])",
                           R"({"type":{"followText":null}})", R"({"x":[1,{}],"type":"followText"})"}) {
    EXPECT_EQ(read_both<BulletFont>(text), follow) << text;
  }
  // Here the payload is needed, and it may come before the tag. The array form holds the tag and
  // then the value.
  for (const char* text :
       {R"({"type":"typeface","value":"Calibri"})", R"({"value":"Calibri","type":"typeface"})",
        R"({"type":{"typeface":null},"value":"Calibri"})", R"(["typeface","Calibri"])",
        R"({"value":"Calibri","extra":true,"type":"typeface","more":null})"}) {
    EXPECT_EQ(read_both<BulletFont>(text), typeface("Calibri")) << text;
  }
  // Integers are accepted for sizes and become doubles, and no range is enforced, so -1 percent
  // reads as -1.0.
  EXPECT_EQ(read_both<BulletSize>(R"({"type":"points","value":2})"), points(2.0));
  EXPECT_EQ(read_both<BulletSize>(R"(["percent",-1])"), percent(-1.0));
  ColorValue accent;
  accent.themeColor = "accent1";
  // The colour comes before its tag and is itself in array form, with "accent1" in second place
  // for themeColor. The reader must hold on to the array until the tag says that it is a colour.
  EXPECT_EQ(read_both<BulletColor>(R"({"value":[null,"accent1",null,null,null],"type":"color"})"),
            BulletColor{BulletColor::Color{accent}});
}

TEST(BulletAppearanceJson, RefusesWithExactMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // In contrast to Bullet, the array length here includes the tag, so ["followText"] has length 1
  // and is too short even though its payload could only be null. A non-null payload on followText
  // is refused, not ignored, and the check works the same whichever of tag and value comes first.
  // Repeated members are refused in either order as well.
  const std::vector<Case> font_cases = {
      {R"({"type":"followText","value":1})",
       "invalid type: integer `1`, expected unit variant BulletFont::FollowText"},
      {R"({"value":"x","type":"followText"})",
       R"(invalid type: string "x", expected unit variant BulletFont::FollowText)"},
      {R"(["followText","x"])", R"(invalid type: string "x", expected unit variant BulletFont::FollowText)"},
      {R"({"type":{"typeface":1},"value":"Calibri"})", "invalid type: integer `1`, expected unit"},
      {R"({"type":"typeface"})", "missing field `value`"},
      {R"({"value":"Calibri"})", "missing field `type`"},
      {R"({"other":1})", "missing field `type`"},
      {R"(["followText"])", "invalid length 1, expected adjacently tagged enum BulletFont"},
      {"[]", "invalid length 0, expected adjacently tagged enum BulletFont"},
      {R"({"type":"FollowText"})", "unknown variant `FollowText`, expected `followText` or `typeface`"},
      {R"({"type":"typeface","type":"typeface","value":"a"})", "duplicate field `type`"},
      {R"({"type":"typeface","value":"a","value":"b"})", "duplicate field `value`"},
      {R"({"value":"a","value":"b","type":"typeface"})", "duplicate field `value`"},
      {R"({"value":"a","type":"typeface","type":"typeface"})", "duplicate field `type`"},
      {R"({"type":"typeface","value":null})", "invalid type: null, expected a string"},
      {R"("typeface")", R"(invalid type: string "typeface", expected adjacently tagged enum BulletFont)"},
      {"null", "invalid type: null, expected adjacently tagged enum BulletFont"},
  };
  for (const auto& c : font_cases) expect_refused<BulletFont>(c.text, c.message);

  expect_refused<BulletSize>(R"(["points"])", "invalid length 1, expected adjacently tagged enum BulletSize");
  expect_refused<BulletSize>(R"({"type":"Percent","value":50})",
                             "unknown variant `Percent`, expected one of `followText`, `percent`, `points`");
  expect_refused<BulletSize>(R"({"type":"percent","value":"50"})", R"(invalid type: string "50", expected f64)");
  // An empty object is still a payload, so followText rejects it; only null or no value will do.
  expect_refused<BulletColor>(R"({"type":"followText","value":{}})",
                              "invalid type: map, expected unit variant BulletColor::FollowText");
  expect_refused<BulletColor>(R"({"type":"color","value":"red"})",
                              R"(invalid type: string "red", expected struct ColorValue)");
  expect_refused<BulletColor>(R"({"type":"colour","value":{}})",
                              "unknown variant `colour`, expected `followText` or `color`");
}

// Both readers are run on the same text and their messages compared separately, because neither
// result follows from the other.
TEST(BulletAppearanceJson, TextAndBufferedReadersDifferWhereTheFormsSay) {
  struct Case {
    const char* text;
    const char* text_message;
    const char* content_message;
  };
  // The text reader stops at the first thing it cannot accept, so a third array element is just
  // trailing input, while the buffered reader knows the full length and reports 3. In the object
  // form a number is refused as a tag by both. In the array form only the buffered reader takes an
  // index: 1 is typeface and gives an empty message, and 2 is outside the range of two variants.
  const std::vector<Case> cases = {
      {R"(["typeface","a","b"])", "trailing characters",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":1,"value":"a"})", "expected value",
       "invalid type: integer `1`, expected string or map"},
      {R"({"type":{},"value":"a"})", "expected value",
       "invalid value: map, expected map with a single key"},
      {R"({"type":{"typeface":null,"followText":null},"value":"a"})", "expected value",
       "invalid value: map, expected map with a single key"},
      {R"([1,"Arial"])", "invalid type: integer `1`, expected variant identifier", ""},
      {R"([2,"Arial"])", "invalid type: integer `2`, expected variant identifier",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error<BulletFont>(c.text), c.text_message) << c.text;
    EXPECT_EQ(content_error<BulletFont>(c.text), c.content_message) << c.text;
  }
  EXPECT_EQ(content_error<BulletSize>(R"([3,1])"),
            "invalid value: integer `3`, expected variant index 0 <= i < 3");
  // Index 2 is points, after followText at 0 and percent at 1.
  EXPECT_EQ(json::deserialize_content<BulletSize>(json::parse_json("[2,9]").value()).value(), points(9));
}

}  // namespace
}  // namespace qp::model
