/*
 * Checks how RunProperties and TextRun are written to JSON, read back and refused. Two pairs carry
 * most of it: RunProperties{} with kEmptyRun, and full_run() with kFullRun. The TextRun tests
 * splice the same two constants into their own expected texts, so a change to a run member has to
 * be made in the builder, the constant and the sorted texts together. Where the reader of plain
 * text and the reader of buffered values answer differently, text_error and content_error check
 * them separately.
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

// Eight members are written as null when absent. The other four, spacingPt, baselinePct, caps and
// effects, leave their key out, which is why they do not appear here.
constexpr const char* kEmptyRun =
    R"({"fontSizePt":null,"bold":null,"italic":null,"underline":null,"fontFamily":null,)"
    R"("color":null,"language":null,"hyperlinkRelationshipId":null})";

// Gives each of the twelve members a value, so that kFullRun shows the complete key order. Italic
// is set to false and not left absent, because false and null are different states in the text.
RunProperties full_run() {
  RunProperties r;
  r.fontSizePt = 18;
  r.spacingPt = -1.5;
  r.baselinePct = 30;
  r.bold = true;
  r.italic = false;
  r.underline = "sng";
  r.caps = TextCaps::Small;
  r.fontFamily = "Calibri";
  // Only two colour members are set. The expected text holds just those two, so unset colour
  // members must not be written as null.
  ColorValue c;
  c.themeColor = "accent1";
  c.luminanceModulation = 0.75;
  r.color = c;
  r.language = "en-US";
  r.hyperlinkRelationshipId = std::string("rId3");
  OuterShadow s;
  s.blurRadius = 50800;
  r.effects = ShapeEffects{s};
  return r;
}

// Doubles keep a fraction even when whole, so 18 is written as 18.0, while the shadow's blurRadius
// is written without one, as 50800.
constexpr const char* kFullRun =
    R"({"fontSizePt":18.0,"spacingPt":-1.5,"baselinePct":30.0,"bold":true,"italic":false,)"
    R"("underline":"sng","caps":"small","fontFamily":"Calibri",)"
    R"("color":{"themeColor":"accent1","luminanceModulation":0.75},"language":"en-US",)"
    R"("hyperlinkRelationshipId":"rId3","effects":{"outerShadow":{"blurRadius":50800}}})";

TEST(RunPropertiesJson, WritesMinimalAndFullValues) {
  expect_written(RunProperties{}, kEmptyRun);
  expect_written(full_run(), kFullRun);
  // A null member and a missing key read as the same absent value, so the eight nulls and the bare
  // object give equal results.
  EXPECT_EQ(read_both<RunProperties>(kEmptyRun), RunProperties{});
  EXPECT_EQ(read_both<RunProperties>("{}"), RunProperties{});
  EXPECT_EQ(read_both<RunProperties>(kFullRun), full_run());
}

// This form orders keys by name at every level and not by declaration: luminanceModulation
// precedes themeColor here, while kFullRun has them the other way round. The rule for which absent
// members are written as null stays the same.
TEST(RunPropertiesJson, ValueFormSortsKeys) {
  EXPECT_EQ(json::serialize_value(RunProperties{}),
            R"({"bold":null,"color":null,"fontFamily":null,"fontSizePt":null,)"
            R"("hyperlinkRelationshipId":null,"italic":null,"language":null,"underline":null})");
  EXPECT_EQ(json::serialize_value(full_run()),
            R"({"baselinePct":30.0,"bold":true,"caps":"small",)"
            R"("color":{"luminanceModulation":0.75,"themeColor":"accent1"},)"
            R"("effects":{"outerShadow":{"blurRadius":50800}},"fontFamily":"Calibri",)"
            R"("fontSizePt":18.0,"hyperlinkRelationshipId":"rId3","italic":false,)"
            R"("language":"en-US","spacingPt":-1.5,"underline":"sng"})");
}

TEST(RunPropertiesJson, NonFiniteNumbersAreWrittenNullAndReadBackAbsent) {
  RunProperties r;
  r.fontSizePt = std::numeric_limits<double>::quiet_NaN();
  // An absent spacingPt would leave its key out. Infinity counts as present, so the key is written
  // with null, and reading that null gives an absent member: the trip does not restore the value.
  r.spacingPt = std::numeric_limits<double>::infinity();
  const std::string text = testing::compact(r);
  EXPECT_EQ(text, R"({"fontSizePt":null,"spacingPt":null,"bold":null,"italic":null,)"
                  R"("underline":null,"fontFamily":null,"color":null,"language":null,)"
                  R"("hyperlinkRelationshipId":null})");
  EXPECT_EQ(read_both<RunProperties>(text), RunProperties{});
}

TEST(RunPropertiesJson, KeepsAbsentEmptyAndPresentEffectsApart) {
  RunProperties none, empty, shadow;
  empty.effects = ShapeEffects{};
  shadow.effects = ShapeEffects{OuterShadow{}};
  const std::string t_none = testing::compact(none);
  const std::string t_empty = testing::compact(empty);
  const std::string t_shadow = testing::compact(shadow);
  EXPECT_EQ(t_none.find("effects"), std::string::npos);
  // The leading comma and the closing brace in the pattern also pin effects as the last key of the
  // object.
  EXPECT_NE(t_empty.find(R"(,"effects":{}})"), std::string::npos) << t_empty;
  EXPECT_NE(t_shadow.find(R"(,"effects":{"outerShadow":{}}})"), std::string::npos) << t_shadow;
  EXPECT_EQ(read_both<RunProperties>(t_none), none);
  EXPECT_EQ(read_both<RunProperties>(t_empty), empty);
  EXPECT_EQ(read_both<RunProperties>(t_shadow), shadow);
  // The same three states of the colour: absent, no member set, a member set.
  RunProperties no_color, empty_color;
  // Unlike effects, an absent colour is written as null, so the text tells the states apart by
  // null against {}.
  empty_color.color = ColorValue{};
  EXPECT_NE(testing::compact(empty_color).find(R"("color":{})"), std::string::npos);
  EXPECT_EQ(read_both<RunProperties>(testing::compact(empty_color)), empty_color);
  EXPECT_EQ(read_both<RunProperties>(testing::compact(no_color)), no_color);
}

// Elements follow the key order of kFullRun, so the fourth place is bold. The twelfth, effects,
// may be left off, and [] in that place means effects that are present but empty.
TEST(RunPropertiesJson, PositionalFormTakesElevenOrTwelve) {
  RunProperties bold;
  bold.bold = true;
  EXPECT_EQ(read_both<RunProperties>("[null,null,null,true,null,null,null,null,null,null,null]"), bold);
  RunProperties with_effects = bold;
  with_effects.effects = ShapeEffects{};
  EXPECT_EQ(read_both<RunProperties>("[null,null,null,true,null,null,null,null,null,null,null,[]]"),
            with_effects);
  struct Case {
    size_t elements;
    size_t position;
  };
  // Each pair is the array length and the position named in the message. Places 1, 2 and 6
  // (spacingPt, baselinePct and caps) may be missing, so the reader passes over them to the next
  // required one: one element reports 3, for bold, and six elements report 7, for fontFamily.
  for (const Case c : std::vector<Case>{{0, 0}, {1, 3}, {2, 3}, {3, 3}, {4, 4}, {5, 5}, {6, 7},
                                        {7, 7}, {8, 8}, {9, 9}, {10, 10}}) {
    std::string text = "[";
    for (size_t k = 0; k < c.elements; ++k) text += k ? ",null" : "null";
    text += "]";
    expect_refused<RunProperties>(text, "invalid length " + std::to_string(c.position) +
                                            ", expected struct RunProperties with 12 elements");
  }
  // The text reader stops after twelve elements and meets a leftover one, while the buffered
  // reader already knows the whole length and can report 13.
  const char* thirteen = "[null,null,null,null,null,null,null,null,null,null,null,null,null]";
  EXPECT_EQ(text_error<RunProperties>(thirteen), "trailing characters");
  EXPECT_EQ(content_error<RunProperties>(thirteen), "invalid length 13, expected 12 elements in sequence");
}

TEST(RunPropertiesJson, RefusesWithExactMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {R"({"fontSizePt":null,"fontSizePt":12})", "duplicate field `fontSizePt`"},
      {R"({"caps":"Small"})", "unknown variant `Small`, expected one of `none`, `small`, `all`"},
      {R"({"bold":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"fontSizePt":"12"})", R"(invalid type: string "12", expected f64)"},
      {R"({"underline":1})", "invalid type: integer `1`, expected a string"},
      {R"({"color":"red"})", R"(invalid type: string "red", expected struct ColorValue)"},
      {R"({"effects":5})", "invalid type: integer `5`, expected struct ShapeEffects"},
      {"5", "invalid type: integer `5`, expected struct RunProperties"},
  };
  for (const auto& c : cases) expect_refused<RunProperties>(c.text, c.message);
  // A variant may also be given as an object with its name and null, and the unknown key "size" is
  // ignored.
  RunProperties all_caps;
  all_caps.caps = TextCaps::All;
  EXPECT_EQ(read_both<RunProperties>(R"({"caps":{"all":null},"size":12})"), all_caps);
  // The caps index is taken from buffered values only.
  EXPECT_EQ(content_error<RunProperties>(R"({"caps":1})"), "");
  // The empty message above stands for a read that succeeded. In plain text a bare number cannot
  // name a variant.
  EXPECT_EQ(text_error<RunProperties>(R"({"caps":1})"), "expected value");
}

// All five keys are present whatever the values are, with null for an absent field id or type. The
// last case shows that a line break is a run whose text is a newline, marked by lineBreak as well.
TEST(TextRunJson, WritesAllFiveKeys) {
  expect_written(TextRun{"Hi", {}, std::nullopt, std::nullopt, false},
                 std::string(R"({"text":"Hi","properties":)") + kEmptyRun +
                     R"(,"fieldId":null,"fieldType":null,"lineBreak":false})");
  expect_written(TextRun{"3", full_run(), std::string("{B6F15528-1}"), std::string("slidenum"), false},
                 std::string(R"({"text":"3","properties":)") + kFullRun +
                     R"(,"fieldId":"{B6F15528-1}","fieldType":"slidenum","lineBreak":false})");
  expect_written(TextRun{"\n", {}, std::nullopt, std::nullopt, true},
                 std::string(R"({"text":"\n","properties":)") + kEmptyRun +
                     R"(,"fieldId":null,"fieldType":null,"lineBreak":true})");
}

TEST(TextRunJson, ValueFormSortsKeys) {
  EXPECT_EQ(json::serialize_value(TextRun{"a", {}, std::string("id"), std::nullopt, true}),
            R"({"fieldId":"id","fieldType":null,"lineBreak":true,"properties":{"bold":null,"color":null,)"
            R"("fontFamily":null,"fontSizePt":null,"hyperlinkRelationshipId":null,"italic":null,)"
            R"("language":null,"underline":null},"text":"a"})");
}

// The two field members may be missing, but text, properties and lineBreak are required. The
// positional order is text, properties, fieldId, fieldType, lineBreak.
TEST(TextRunJson, ReadsAndRefuses) {
  EXPECT_EQ(read_both<TextRun>(R"({"lineBreak":false,"properties":{},"text":"a","extra":1})"),
            (TextRun{"a", {}, std::nullopt, std::nullopt, false}));
  EXPECT_EQ(read_both<TextRun>(R"(["a",{},"f","t",true])"), (TextRun{"a", {}, std::string("f"), std::string("t"), true}));
  struct Case {
    const char* text;
    const char* message;
  };
  // The first case lacks both text and lineBreak and reports text. Null does not stand for a
  // missing required member: it is refused as a wrong type. A four-element array fails because
  // lineBreak, the last place, is required.
  const std::vector<Case> cases = {
      {R"({"properties":{}})", "missing field `text`"},
      {R"({"text":"a","properties":{}})", "missing field `lineBreak`"},
      {R"({"text":"a","lineBreak":true})", "missing field `properties`"},
      {R"({"text":"a","properties":{},"lineBreak":0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"text":null,"properties":{},"lineBreak":true})", "invalid type: null, expected a string"},
      {R"({"text":"a","properties":null,"lineBreak":true})",
       "invalid type: null, expected struct RunProperties"},
      {R"({"text":"a","text":"b"})", "duplicate field `text`"},
      {R"(["a",{},null,null])", "invalid length 4, expected struct TextRun with 5 elements"},
      {"[]", "invalid length 0, expected struct TextRun with 5 elements"},
      {R"("a")", R"(invalid type: string "a", expected struct TextRun)"},
  };
  for (const auto& c : cases) expect_refused<TextRun>(c.text, c.message);
  const char* six = R"(["a",{},null,null,true,1])";
  EXPECT_EQ(text_error<TextRun>(six), "trailing characters");
  EXPECT_EQ(content_error<TextRun>(six), "invalid length 6, expected 5 elements in sequence");
}

}  // namespace
}  // namespace qp::model
