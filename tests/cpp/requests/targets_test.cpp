/*
 * Checks how edit targets pass between JSON and their structs. The reader tests parse a JSON text
 * into a value, hand it to a target reader and compare either the struct or the exact error
 * message. The writer tests go the other way: they compare the value form as text, measure the
 * compact forms by the budget they use up, and feed written values back into the reader. The tests
 * share only constants and small helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"
#include "requests/targets_json.h"

namespace qp::requests {
namespace {

// A parse failure is recorded with EXPECT, not ASSERT, because this function returns a value; the
// caller then carries on with a default JsonValue in a test that has already failed.
json::JsonValue parse(std::string_view text) {
  auto v = json::parse_json(text);
  EXPECT_TRUE(v.ok()) << text;
  return v ? *v : json::JsonValue{};
}

// Success comes back as "ok", so a row that expects a refusal fails with a readable mismatch if
// the reader accepts its input.
std::string read_error(std::string_view text) {
  auto t = text_target_from_value(parse(text));
  return t ? std::string("ok") : t.error().message();
}

// The rows below spell these same values out in JSON, so a change here has to be made in each row
// that expects the constant.
const TextRange kTextRange{"s", "p", "t", 1, 3};
const SearchTarget kSearch{{"s", "p", "t"}, "x"};

TEST(TextTargetReader, ReadsRangeAndSearchInEveryForm) {
  struct Case {
    const char* json;
    TextTarget want;
  };
  // The tag may stand first, in the middle or last in an object, and may be a name or an index (0
  // for range, 1 for search); in an array it comes first. The last two rows show that reading
  // checks form only: an empty search text and a range from 7 to 3 are both read, and it is target
  // resolution that refuses them.
  const std::vector<Case> cases = {
      {R"({"kind":"range","slideId":"s","shapeId":"p","storyId":"t","start":1,"end":3})", {kTextRange}},
      {R"({"slideId":"s","shapeId":"p","kind":"range","storyId":"t","start":1,"end":3})", {kTextRange}},
      {R"({"end":3,"start":1,"storyId":"t","shapeId":"p","slideId":"s","kind":"range"})", {kTextRange}},
      {R"(["range","s","p","t",1,3])", {kTextRange}},
      {R"({"kind":0,"slideId":"s","shapeId":"p","storyId":"t","start":1,"end":3})", {kTextRange}},
      {R"({"kind":"search","within":{"slideId":"s","shapeId":"p","storyId":"t"},"text":"x"})", {kSearch}},
      {R"({"text":"x","within":["s","p","t"],"kind":1})", {kSearch}},
      {R"(["search",["s","p","t"],"x"])", {kSearch}},
      {R"({"kind":"search","within":["s","p","t"],"text":""})", {SearchTarget{{"s", "p", "t"}, ""}}},
      {R"(["range","s","p","t",7,3])", {TextRange{"s", "p", "t", 7, 3}}},
  };
  for (const auto& c : cases) {
    auto t = text_target_from_value(parse(c.json));
    // ASSERT stops here on a refusal, since the next line dereferences the result.
    ASSERT_TRUE(t.ok()) << c.json << ": " << t.error().message();
    EXPECT_EQ(*t, c.want) << c.json;
  }
}

TEST(TextTargetReader, RefusesWithTheReadersMessages) {
  // Has no comma at either end, so each row adds its own and can put members before or after the
  // ids.
  const std::string range_rest = R"("slideId":"s","shapeId":"p","storyId":"t")";
  struct Case {
    std::string json, message;
  };
  // Each row pins which error wins as well as its wording: a slideId of the wrong type is reported
  // before the fields still missing, and an empty search names `within`, not `text`. Array lengths
  // leave out the tag, so ["range","s","p","t",1] has length 4. Too few and too many elements give
  // different messages. 4294967296 is one more than a u32 holds, and 3.0 is refused although its
  // value is whole.
  const std::vector<Case> cases = {
      {"null", "invalid type: null, expected internally tagged enum TextTarget"},
      {R"("range")", "invalid type: string \"range\", expected internally tagged enum TextTarget"},
      {"[]", "missing field `kind`"},
      {"{" + range_rest + R"(,"start":1,"end":3})", "missing field `kind`"},
      {R"({"kind":"range","kind":"range"})", "duplicate field `kind`"},
      {R"({"kind":2})", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"kind":"Range"})", "unknown variant `Range`, expected `range` or `search`"},
      {R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"kind":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"kind":"story"})", "unknown variant `story`, expected `range` or `search`"},
      {R"({"kind":"range",)" + range_rest + R"(,"start":1,"end":3,"text":"x"})",
       "unknown field `text`, expected one of `slideId`, `shapeId`, `storyId`, `start`, `end`"},
      {R"({"kind":"range",)" + range_rest + R"(,"start":-1,"end":3})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"range",)" + range_rest + R"(,"start":1,"end":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind":"range",)" + range_rest + R"(,"start":1,"end":3.0})",
       "invalid type: floating point `3.0`, expected u32"},
      {R"({"kind":"range",)" + range_rest + R"(,"start":1,"start":2,"end":3})", "duplicate field `start`"},
      {R"({"kind":"range",)" + range_rest + "}", "missing field `start`"},
      {R"({"kind":"range","slideId":1})", "invalid type: integer `1`, expected a string"},
      {R"(["range","s","p","t",1])", "invalid length 4, expected struct TextRange with 5 elements"},
      {R"(["range","s","p","t",1,3,4])", "invalid length 6, expected 5 elements in sequence"},
      {R"({"kind":"search"})", "missing field `within`"},
      {R"({"kind":"search","text":"x"})", "missing field `within`"},
      {R"({"kind":"search","within":null,"text":"x"})", "invalid type: null, expected struct StoryTarget"},
      {R"({"kind":"search","within":{"slideId":"s","shapeId":"p"},"text":"x"})", "missing field `storyId`"},
      {R"({"kind":"search","within":["s","p","t"],"text":"x","start":0})",
       "unknown field `start`, expected `within` or `text`"},
      {R"(["search",["s","p","t"]])",
       "invalid length 1, expected struct variant TextTarget::Search with 2 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.json), c.message) << c.json;
}

TEST(ShapeTargetReader, HasNoTagAndChecksArrayLength) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Accepted and refused inputs share one table, with "ok" standing for no error. Since there is
  // no tag here, `kind` is an unknown field and array lengths count every element.
  const std::vector<Case> cases = {
      {R"({"slideId":"s","shapeId":"p"})", "ok"},
      {R"(["s","p"])", "ok"},
      {R"({"kind":"shape","slideId":"s","shapeId":"p"})",
       "unknown field `kind`, expected `slideId` or `shapeId`"},
      {R"(["s"])", "invalid length 1, expected struct ShapeTarget with 2 elements"},
      {R"(["s","p","q"])", "invalid length 3, expected 2 elements in sequence"},
      {"7", "invalid type: integer `7`, expected struct ShapeTarget"},
  };
  for (const auto& c : cases) {
    auto t = shape_target_from_value(parse(c.json));
    EXPECT_EQ(t ? std::string("ok") : t.error().message(), c.message) << c.json;
    // A refused row holds no target to dereference.
    if (t) {
      EXPECT_EQ(*t, (ShapeTarget{"s", "p"}));
    }
  }
}

// Gives the bytes a write took from the budget: the starting 1048576 less what remains. The
// 76-byte range, for instance, leaves 1048500. The limit is far above the sizes measured here, so
// a failed write means an error and not a tight budget.
uint64_t compact_bytes(const std::function<BudgetStatus(json::BudgetWriter&)>& write) {
  json::BudgetWriter sink(1u << 20);
  EXPECT_TRUE(write(sink).ok());
  return (1u << 20) - sink.remaining;
}

TEST(TargetWriters, ValueFormSortsKeysAndCompactFormsHaveFixedLengths) {
  const TextRange range{"a", "b", "c", 0, 1};
  const SearchTarget search{{"a", "b", "c"}, "x"};
  EXPECT_EQ(json::value_text(edit_target_value(EditTarget{range}), true),
            R"({"end":1,"kind":"range","shapeId":"b","slideId":"a","start":0,"storyId":"c"})");
  EXPECT_EQ(json::value_text(edit_target_value(EditTarget{search}), true),
            R"({"kind":"search","text":"x","within":{"shapeId":"b","slideId":"a","storyId":"c"}})");

  // The lengths count quotes, colons, commas and braces. For the slide form,
  // {"kind":"slide","slideId":"a"} is 1 + 14 + 1 + 13 + 1 = 30.
  EXPECT_EQ(compact_bytes([&](auto& s) { return edit_target_budget(s, EditTarget{range}); }), 76u);
  EXPECT_EQ(compact_bytes([&](auto& s) { return edit_target_budget(s, EditTarget{search}); }), 81u);
  EXPECT_EQ(compact_bytes([&](auto& s) { return edit_target_budget(s, EditTarget{StoryTarget{"a", "b", "c"}}); }), 58u);
  EXPECT_EQ(compact_bytes([&](auto& s) { return edit_target_budget(s, EditTarget{ShapeTarget{"a", "b"}}); }), 44u);
  EXPECT_EQ(compact_bytes([&](auto& s) { return edit_target_budget(s, EditTarget{SlideTarget{"a"}}); }), 30u);
  // The field form has no tag but includes its member name: 10 bytes for `,"target":` and 29 for
  // {"slideId":"a","shapeId":"b"}.
  EXPECT_EQ(compact_bytes([&](auto& s) { return shape_target_budget_field(s, ShapeTarget{"a", "b"}); }), 39u);
  // The text step's member is the target's form behind `,"target":`.
  EXPECT_EQ(compact_bytes([&](auto& s) { return text_target_budget_field(s, TextTarget{range}); }), 76u + 10);
  // Escapes count in full: a quotation mark 2 bytes, a tab 2, U+0001 six.
  EXPECT_EQ(compact_bytes([&](auto& s) { return edit_target_budget(s, EditTarget{SlideTarget{"\"\t\x01"}}); }),
            30u - 1 + 2 + 2 + 6);
  // A write that does not fit fails.
  json::BudgetWriter small(75);
  // One byte short of the 76 this range needs, so it pins the exact boundary.
  EXPECT_FALSE(edit_target_budget(small, EditTarget{range}).ok());
}

TEST(TargetWriters, RangeAndSearchValuesReadBackOtherFormsAreRefused) {
  // The quotation mark in the search text has to survive the trip unchanged.
  const std::vector<EditTarget> back = {EditTarget{TextRange{"a", "b", "c", 2, 5}},
                                        EditTarget{SearchTarget{{"a", "b", "c"}, "q\""}}};
  for (const auto& t : back) {
    auto read = text_target_from_value(edit_target_value(t));
    ASSERT_TRUE(read.ok()) << read.error().message();
    // The reader yields a TextTarget, so it is converted to an EditTarget before comparing.
    EXPECT_EQ(EditTarget::from(*read), t);
  }
  // These kinds can be written but not read as a text target. The error quotes the written tag, so
  // each row also checks the `kind` that the writer chose.
  const std::vector<std::pair<EditTarget, std::string>> refused = {
      {EditTarget{StoryTarget{"a", "b", "c"}}, "story"},
      {EditTarget{ShapeTarget{"a", "b"}}, "shape"},
      {EditTarget{SlideTarget{"a"}}, "slide"}};
  for (const auto& [t, kind] : refused) {
    auto read = text_target_from_value(edit_target_value(t));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), "unknown variant `" + kind + "`, expected `range` or `search`");
  }
}

}  // namespace
}  // namespace qp::requests
