/*
 * Checks the JSON form of paragraph properties and whole paragraphs in both directions, along with
 * the exact wording of each refusal. Values go out through expect_written or compact, which keep a
 * fixed member order, and through serialize_value, whose keys are sorted by name. Text comes back
 * through read_both and is compared with a struct built by hand, while bad text goes to
 * expect_refused. Where the two ways of reading word an error differently, text_error and
 * content_error are called one by one. Expected strings are exact, so a change in member order or
 * number format fails here.
 */
#include <gtest/gtest.h>

#include <limits>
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

// Six keys are written even when they hold nothing; the other ten members are left out while
// absent. The paragraph tests embed this text as the value of "properties".
constexpr const char* kLevel0 =
    R"({"alignment":null,"level":0,"marginLeft":null,"indent":null,"bullet":null,"defaultRun":null})";

// Sets all sixteen members. Some hold zero, false or an empty list on purpose, because a member
// must be written when it is present, not when its value is non-zero.
ParagraphProperties full_properties() {
  ParagraphProperties p;
  p.alignment = "ctr";
  p.level = 2;
  p.marginLeft = 457200;
  p.marginRight = 0;
  p.indent = -228600;
  p.bullet = Bullet{Bullet::AutoNumber{"arabicPeriod", 3, true}};
  p.lineSpacing = LineSpacing{LineSpacing::Type::Percent, 1.5};
  p.spaceBefore = LineSpacing{LineSpacing::Type::Points, 6};
  p.spaceAfter = LineSpacing{LineSpacing::Type::Points, 0};
  p.bulletFont = BulletFont{BulletFont::Typeface{"Arial"}};
  ColorValue red;
  red.rgb = "FF0000";
  p.bulletColor = BulletColor{BulletColor::Color{red}};
  p.bulletSize = BulletSize{BulletSize::Percent{0.75}};
  p.defaultTabSize = 914400;
  // An engaged but empty list, which must come out as "tabStops":[] and not vanish like an absent
  // one.
  p.tabStops = std::vector<int64_t>{};
  p.rtl = false;
  RunProperties run;
  // Only the size is set, so the other seven run keys appear as null in the expected text.
  run.fontSizePt = 24;
  p.defaultRun = run;
  return p;
}

// Keys follow the struct order, not the alphabet. Whole doubles keep a decimal part (6 becomes
// 6.0), while integer members such as marginLeft have none. The colour writes only the key that is
// set, unlike defaultRun, which spells out its nulls.
constexpr const char* kFullProperties =
    R"({"alignment":"ctr","level":2,"marginLeft":457200,"marginRight":0,"indent":-228600,)"
    R"("bullet":{"type":"autoNumber","scheme":"arabicPeriod","startAt":3,"restart":true},)"
    R"("lineSpacing":{"type":"percent","value":1.5},"spaceBefore":{"type":"points","value":6.0},)"
    R"("spaceAfter":{"type":"points","value":0.0},"bulletFont":{"type":"typeface","value":"Arial"},)"
    R"("bulletColor":{"type":"color","value":{"rgb":"FF0000"}},)"
    R"("bulletSize":{"type":"percent","value":0.75},"defaultTabSize":914400,"tabStops":[],)"
    R"("rtl":false,"defaultRun":{"fontSizePt":24.0,"bold":null,"italic":null,"underline":null,)"
    R"("fontFamily":null,"color":null,"language":null,"hyperlinkRelationshipId":null}})";

// The serialize_value form holds the same members with keys sorted at each depth: inside the
// bullet, "restart" comes first and "type" last. Which members are left out does not change
// between the two orders.
TEST(ParagraphPropertiesJson, WritesMinimalAndFullValues) {
  expect_written(ParagraphProperties{}, kLevel0);
  expect_written(full_properties(), kFullProperties);
  EXPECT_EQ(read_both<ParagraphProperties>(kFullProperties), full_properties());
  EXPECT_EQ(json::serialize_value(ParagraphProperties{}),
            R"({"alignment":null,"bullet":null,"defaultRun":null,"indent":null,"level":0,"marginLeft":null})");
  EXPECT_EQ(json::serialize_value(full_properties()),
            R"({"alignment":"ctr","bullet":{"restart":true,"scheme":"arabicPeriod","startAt":3,"type":"autoNumber"},)"
            R"("bulletColor":{"type":"color","value":{"rgb":"FF0000"}},"bulletFont":{"type":"typeface","value":"Arial"},)"
            R"("bulletSize":{"type":"percent","value":0.75},"defaultRun":{"bold":null,"color":null,)"
            R"("fontFamily":null,"fontSizePt":24.0,"hyperlinkRelationshipId":null,"italic":null,)"
            R"("language":null,"underline":null},"defaultTabSize":914400,"indent":-228600,"level":2,)"
            R"("lineSpacing":{"type":"percent","value":1.5},"marginLeft":457200,"marginRight":0,"rtl":false,)"
            R"("spaceAfter":{"type":"points","value":0.0},"spaceBefore":{"type":"points","value":6.0},"tabStops":[]})");
}

TEST(ParagraphPropertiesJson, WriteRulesPerMember) {
  ParagraphProperties p;
  p.marginRight = 0;
  EXPECT_EQ(testing::compact(p),
            R"({"alignment":null,"level":0,"marginLeft":null,"marginRight":0,"indent":null,"bullet":null,"defaultRun":null})");
  // Resetting before each step keeps earlier members out of the text, so the searched fragment can
  // only come from the member under test.
  p = {};
  p.rtl = false;
  // The fragment spans both neighbours, so it pins the place of rtl as well as its value: with the
  // members in between absent, it follows bullet directly and precedes defaultRun.
  EXPECT_NE(testing::compact(p).find(R"("bullet":null,"rtl":false,"defaultRun":null)"), std::string::npos);
  p = {};
  p.tabStops = std::vector<int64_t>{};
  EXPECT_NE(testing::compact(p).find(R"("tabStops":[])"), std::string::npos);
  // The last number is the largest int64_t. A detour through double would round it, so this also
  // shows that tab stops stay integers.
  p.tabStops = std::vector<int64_t>{-1, 0, 9223372036854775807};
  EXPECT_NE(testing::compact(p).find(R"("tabStops":[-1,0,9223372036854775807])"), std::string::npos);
  // A non-finite bullet size is null in the output forms.
  p = {};
  // Only the number turns into null; the enclosing object and its type tag remain.
  p.bulletSize = BulletSize{BulletSize::Points{std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_NE(json::serialize_view(p).find(R"("bulletSize":{"type":"points","value":null})"),
            std::string::npos);
}

// Absent and empty are different values and must survive a round trip as such. An explicit null
// reads as absent, never as an empty list.
TEST(ParagraphPropertiesJson, KeepsEmptyAndAbsentTabStopsApart) {
  ParagraphProperties absent, empty;
  empty.tabStops = std::vector<int64_t>{};
  EXPECT_EQ(read_both<ParagraphProperties>(testing::compact(absent)), absent);
  EXPECT_EQ(read_both<ParagraphProperties>(testing::compact(empty)), empty);
  EXPECT_EQ(read_both<ParagraphProperties>(R"({"level":0,"tabStops":null})"), absent);
}

TEST(ParagraphPropertiesJson, ReadsObjectsLeniently) {
  ParagraphProperties three;
  three.level = 3;
  EXPECT_EQ(read_both<ParagraphProperties>(R"({"level":3})"), three);
  EXPECT_EQ(testing::compact(three),
            R"({"alignment":null,"level":3,"marginLeft":null,"indent":null,"bullet":null,"defaultRun":null})");
  ParagraphProperties one;
  one.level = 1;
  // Key matching is case-sensitive: "Level" counts as an unknown key and is skipped, so it neither
  // sets 5 nor clashes with "level". The nested value of "x" shows that skipping copes with whole
  // subtrees.
  EXPECT_EQ(read_both<ParagraphProperties>(R"({"Level":5,"level":1,"marginLeft":null,"x":[[{}]]})"), one);
  ParagraphProperties max_level;
  // Largest value a u32 can hold; the refusal table below tries 4294967296, one more.
  max_level.level = 4294967295u;
  EXPECT_EQ(read_both<ParagraphProperties>(R"({"level":4294967295})"), max_level);
}

TEST(ParagraphPropertiesJson, RefusesWithExactMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Duplicates are refused by key, not by value: a first "rtl" of null still makes the second one
  // an error. Numbers are not converted either, so 1.5 and "1" fail on type, while -1 and
  // 4294967296 are integers that fail on range.
  const std::vector<Case> cases = {
      {"{}", "missing field `level`"},
      {R"({"level":null})", "invalid type: null, expected u32"},
      {R"({"level":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"level":"1"})", R"(invalid type: string "1", expected u32)"},
      {R"({"level":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"level":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"level":1,"level":1})", "duplicate field `level`"},
      {R"({"level":1,"rtl":null,"rtl":true})", "duplicate field `rtl`"},
      {R"({"level":1,"defaultRun":{},"defaultRun":null})", "duplicate field `defaultRun`"},
      {R"({"level":0,"marginLeft":12.5})", "invalid type: floating point `12.5`, expected i64"},
      {R"({"level":0,"marginLeft":"12"})", R"(invalid type: string "12", expected i64)"},
      {R"({"level":0,"indent":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"level":0,"tabStops":"x"})", R"(invalid type: string "x", expected a sequence)"},
      {R"({"level":0,"tabStops":[1,1.5]})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"level":0,"rtl":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"level":0,"lineSpacing":1.5})",
       "invalid type: floating point `1.5`, expected internally tagged enum LineSpacing"},
      {R"({"level":0,"bullet":"none"})", R"(invalid type: string "none", expected internally tagged enum Bullet)"},
      {"5", "invalid type: integer `5`, expected struct ParagraphProperties"},
  };
  for (const auto& c : cases) expect_refused<ParagraphProperties>(c.text, c.message);
}

// Builds an array of n nulls with at1 at index 1, the position of level, the one member here that
// cannot be null. For example, nulls(3, "2") gives [null,2,null]; with n below 2, at1 is not used.
std::string nulls(size_t n, const char* at1 = "null") {
  std::string t = "[";
  for (size_t k = 0; k < n; ++k) {
    if (k) t += ",";
    t += k == 1 ? at1 : "null";
  }
  return t + "]";
}

// The reported length is the index of the first missing element that has no default, not the
// number of elements given. With three elements, index 3 (marginRight) falls back to its default
// and index 4 (indent) fails, hence 4. From six elements on, everything up to index 14 has a
// default, so the error names 15 (defaultRun).
TEST(ParagraphPropertiesJson, PositionalFormNeedsAllSixteen) {
  ParagraphProperties two;
  two.level = 2;
  EXPECT_EQ(read_both<ParagraphProperties>(nulls(16, "2")), two);
  struct Case {
    size_t elements;
    size_t position;
  };
  for (const Case c : std::vector<Case>{{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 5}, {6, 15},
                                        {10, 15}, {15, 15}}) {
    // Level gets a valid 0, so that a type error at index 1 cannot hide the length error.
    expect_refused<ParagraphProperties>(
        nulls(c.elements, "0"), "invalid length " + std::to_string(c.position) +
                                    ", expected struct ParagraphProperties with 16 elements");
  }
  // One element too many is refused both ways, but with different words: one message reports
  // leftover characters, the other the full count of 17. That is why expect_refused, which takes a
  // single message, is not used.
  EXPECT_EQ(text_error<ParagraphProperties>(nulls(17, "0")), "trailing characters");
  EXPECT_EQ(content_error<ParagraphProperties>(nulls(17, "0")),
            "invalid length 17, expected 16 elements in sequence");
}

TEST(TextParagraphJson, WritesAllThreeKeys) {
  const std::string empty = std::string(R"({"properties":)") + kLevel0 + R"(,"runs":[],"endProperties":null})";
  expect_written(TextParagraph{}, empty);
  EXPECT_EQ(read_both<TextParagraph>(empty), TextParagraph{});
  EXPECT_EQ(json::serialize_value(TextParagraph{}),
            R"({"endProperties":null,"properties":{"alignment":null,"bullet":null,"defaultRun":null,)"
            R"("indent":null,"level":0,"marginLeft":null},"runs":[]})");

  TextParagraph p;
  p.properties.level = 1;
  p.runs.push_back(TextRun{"a", {}, std::nullopt, std::nullopt, false});
  // A raw newline is not allowed in a JSON string, so this run also takes escaping through the
  // round trip.
  p.runs.push_back(TextRun{"\n", {}, std::nullopt, std::nullopt, true});
  // Must hold a value before bold is set through it.
  p.endProperties = RunProperties{};
  p.endProperties->bold = true;
  const std::string text = testing::compact(p);
  EXPECT_EQ(read_both<TextParagraph>(text), p);
  EXPECT_NE(text.find(R"("endProperties":{"fontSizePt":null,"bold":true,)"), std::string::npos) << text;
}

// Absent end properties are written as null, and empty ones as an object full of nulls. A bare {}
// reads back as the empty value, since no run property is required.
TEST(TextParagraphJson, KeepsAbsentAndEmptyEndPropertiesApart) {
  TextParagraph absent, empty;
  empty.endProperties = RunProperties{};
  const std::string t_absent = testing::compact(absent);
  const std::string t_empty = testing::compact(empty);
  EXPECT_NE(t_absent, t_empty);
  EXPECT_EQ(read_both<TextParagraph>(t_absent), absent);
  EXPECT_EQ(read_both<TextParagraph>(t_empty), empty);
  EXPECT_EQ(read_both<TextParagraph>(R"({"properties":{"level":0},"runs":[],"endProperties":{}})"), empty);
}

TEST(TextParagraphJson, ReadsAndRefuses) {
  // A std::string, because two C strings cannot be joined with + below.
  const std::string props = kLevel0;
  EXPECT_EQ(read_both<TextParagraph>(R"({"id":"p1","runs":[],"properties":{"level":0}})"), TextParagraph{});
  EXPECT_EQ(read_both<TextParagraph>(R"({"runs":[],"properties":{"level":0},"endProperties":null})"),
            TextParagraph{});
  EXPECT_EQ(read_both<TextParagraph>("[" + props + ",[],null]"), TextParagraph{});
  struct Case {
    std::string text;
    const char* message;
  };
  // With several keys missing, the first in struct order is named: the second row lacks both
  // "properties" and "runs" and reports "properties". Errors from nested values come out
  // unchanged, with no path, as "level" and "lineBreak" show. Unlike the keyed form, the
  // positional one needs its third element, even if it is only null.
  const std::vector<Case> cases = {
      {R"({"properties":{"level":0}})", "missing field `runs`"},
      {R"({"endProperties":null})", "missing field `properties`"},
      {R"({"properties":{"level":0},"runs":null})", "invalid type: null, expected a sequence"},
      {R"({"properties":{"level":0},"runs":{}})", "invalid type: map, expected a sequence"},
      {R"({"properties":{"level":0},"runs":[],"runs":[]})", "duplicate field `runs`"},
      {R"({"properties":{},"runs":[]})", "missing field `level`"},
      {"[" + props + ",[]]", "invalid length 2, expected struct TextParagraph with 3 elements"},
      {"[]", "invalid length 0, expected struct TextParagraph with 3 elements"},
      {R"("x")", R"(invalid type: string "x", expected struct TextParagraph)"},
      {R"({"properties":{"level":0},"runs":[{"text":"a","properties":{}}]})", "missing field `lineBreak`"},
  };
  for (const auto& c : cases) expect_refused<TextParagraph>(c.text, c.message);
  const std::string four = "[" + props + ",[],null,1]";
  EXPECT_EQ(text_error<TextParagraph>(four), "trailing characters");
  EXPECT_EQ(content_error<TextParagraph>(four), "invalid length 4, expected 3 elements in sequence");
}

}  // namespace
}  // namespace qp::model
