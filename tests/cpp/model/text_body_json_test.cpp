/*
 * Pins the JSON text of text bodies, shape styles, style sets and paragraph lists, and the exact
 * messages given when such JSON is refused. Expected text is built from shared constants, so a
 * change to the member order, or to which members are left out, shows up in several tests at once.
 * Values go from struct to text and back, and bad input goes through two readers: one works on the
 * text itself, the other on a value already parsed by parse_json. Where the two word an error
 * differently, text_error and content_error are checked apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_test_util.h"
#include "model/json/style_json.h"
#include "model/json/text_json.h"

namespace qp::model {
namespace {

using testing::content_error;
using testing::expect_refused;
using testing::expect_written;
using testing::read_both;
using testing::text_error;

// A default body still writes eight of its fifteen members. Seven come out as null and paragraphs
// as an empty list, while members such as wrap, verticalOverflow and listStyle are left out when
// absent or empty.
constexpr const char* kEmptyBody =
    R"({"anchor":null,"vertical":null,"autofit":null,"insetLeft":null,"insetTop":null,)"
    R"("insetRight":null,"insetBottom":null,"paragraphs":[]})";
// Text of default paragraph properties, whose level is 0. Members not listed here, such as the
// line spacing, are not written while they are absent.
constexpr const char* kBodyLevel0 =
    R"({"alignment":null,"level":0,"marginLeft":null,"indent":null,"bullet":null,"defaultRun":null})";

// Gives all fifteen members a value that differs from the default, so a member dropped by a writer
// or a reader breaks the comparison with full_body_text(). The two functions must be changed
// together.
TextBody full_body() {
  TextBody b;
  b.anchor = "ctr";
  b.vertical = "vert270";
  b.compatLineSpacing = true;
  b.spaceFirstLastPara = false;
  b.autofit = TextAutofit{TextAutofit::Type::Normal, 0.625, std::nullopt};
  b.wrap = false;
  b.verticalOverflow = TextOverflow::Clip;
  b.horizontalOverflow = TextOverflow::Overflow;
  b.insetLeft = 91440;
  b.insetTop = -45720;
  // A zero inset must be written as 0 and must not read back as an absent one.
  b.insetRight = 0;
  // The largest int64_t, 2^63 - 1. A double would round it to 2^63, so a reader that went through
  // floating point would fail here.
  b.insetBottom = 9223372036854775807;
  b.listStyle.resize(2);
  // resize() leaves both entries at level 0; numbering the second one tells them apart.
  b.listStyle[1].level = 1;
  b.defaultListStyle = ParagraphProperties{};
  TextParagraph p;
  // The text holds a non-ASCII letter, a slash and a real tab. The expected output leaves the
  // first two as they are and escapes the tab.
  p.runs.push_back(TextRun{"é/\t", {}, std::nullopt, std::nullopt, false});
  b.paragraphs.push_back(p);
  return b;
}

// Spells out full_body() in the writer's member order. The default list style and the paragraph's
// properties are default values, so both reuse the level 0 text. A Normal autofit writes
// lineSpaceReduction as null although it is absent.
std::string full_body_text() {
  const std::string l0 = kBodyLevel0;
  const std::string l1 =
      R"({"alignment":null,"level":1,"marginLeft":null,"indent":null,"bullet":null,"defaultRun":null})";
  const std::string run =
      R"({"text":"é/\t","properties":{"fontSizePt":null,"bold":null,"italic":null,"underline":null,)"
      R"("fontFamily":null,"color":null,"language":null,"hyperlinkRelationshipId":null},)"
      R"("fieldId":null,"fieldType":null,"lineBreak":false})";
  return R"({"anchor":"ctr","vertical":"vert270","compatLineSpacing":true,"spaceFirstLastPara":false,)"
         R"("autofit":{"type":"normal","fontScale":0.625,"lineSpaceReduction":null},"wrap":false,)"
         R"("verticalOverflow":"clip","horizontalOverflow":"overflow","insetLeft":91440,)"
         R"("insetTop":-45720,"insetRight":0,"insetBottom":9223372036854775807,)"
         R"("listStyle":[)" + l0 + "," + l1 + R"(],"defaultListStyle":)" + l0 +
         R"(,"paragraphs":[{"properties":)" + l0 + R"(,"runs":[)" + run +
         R"(],"endProperties":null}]})";
}

TEST(TextBodyJson, WritesMinimalAndFullValues) {
  expect_written(TextBody{}, kEmptyBody);
  EXPECT_EQ(read_both<TextBody>(kEmptyBody), TextBody{});
  expect_written(full_body(), full_body_text());
  EXPECT_EQ(read_both<TextBody>(full_body_text()), full_body());
}

// Keys come out in alphabetical order here, in the body, the paragraph and its properties alike.
// So autofit precedes insetBottom, and vertical precedes verticalOverflow because a prefix sorts
// first. Members that the compact text leaves out are left out here too.
TEST(TextBodyJson, ValueFormSortsKeysAtEveryLevel) {
  EXPECT_EQ(json::serialize_value(TextBody{}),
            R"({"anchor":null,"autofit":null,"insetBottom":null,"insetLeft":null,"insetRight":null,)"
            R"("insetTop":null,"paragraphs":[],"vertical":null})");
  TextBody b;
  b.autofit = TextAutofit{TextAutofit::Type::Shape, std::nullopt, std::nullopt};
  b.wrap = true;
  b.verticalOverflow = TextOverflow::Ellipsis;
  b.paragraphs.emplace_back();
  EXPECT_EQ(json::serialize_value(b),
            R"({"anchor":null,"autofit":{"type":"shape"},"insetBottom":null,"insetLeft":null,)"
            R"("insetRight":null,"insetTop":null,"paragraphs":[{"endProperties":null,)"
            R"("properties":{"alignment":null,"bullet":null,"defaultRun":null,"indent":null,)"
            R"("level":0,"marginLeft":null},"runs":[]}],"vertical":null,)"
            R"("verticalOverflow":"ellipsis","wrap":true})");
}

TEST(TextBodyJson, ListStyleOfNineAndEmptyListStyle) {
  TextBody b;
  b.listStyle.resize(9);
  // Distinct levels 0 to 8 make a lost or reordered entry visible when the body is read back and
  // compared.
  for (uint32_t k = 0; k < 9; ++k) b.listStyle[k].level = k;
  const std::string text = testing::compact(b);
  EXPECT_NE(text.find(R"("listStyle":[{"alignment":null,"level":0,)"), std::string::npos);
  EXPECT_EQ(read_both<TextBody>(text), b);
  EXPECT_EQ(testing::compact(TextBody{}).find("listStyle"), std::string::npos);
}

// A missing optional member and an explicit null read as the same absent value, and keys the body
// does not know, such as id and text, are skipped. A variant without data may be given as its name
// or as a one-key object holding null.
TEST(TextBodyJson, ReadsMembersAndTheirAbsentForms) {
  TextBody clip;
  clip.verticalOverflow = TextOverflow::Clip;
  EXPECT_EQ(read_both<TextBody>(R"({"paragraphs":[],"verticalOverflow":"clip"})"), clip);
  EXPECT_EQ(read_both<TextBody>(R"({"paragraphs":[],"verticalOverflow":{"clip":null}})"), clip);
  EXPECT_EQ(read_both<TextBody>(R"({"paragraphs":[],"autofit":null,"defaultListStyle":null,)"
                                R"("id":"s1","text":"x","wrap":null})"),
            TextBody{});
  // An autofit of type none is a present value, so it must not compare equal to the absent autofit
  // that null gives.
  TextBody none_fit;
  none_fit.autofit = TextAutofit{};
  EXPECT_EQ(read_both<TextBody>(R"({"paragraphs":[],"autofit":{"type":"none"}})"), none_fit);
  TextBody negative;
  negative.insetLeft = -1;
  EXPECT_EQ(read_both<TextBody>(testing::compact(negative)), negative);
}

TEST(TextBodyJson, RefusesWithExactMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Null is refused for the two lists, since they are not optional. In the positional form,
  // members follow the order in which they are written. After [null,null] the next two,
  // compatLineSpacing and spaceFirstLastPara, may be absent, so the first one truly missed is
  // autofit at index 4, and the message gives that 4 as the length. With fourteen entries it is
  // paragraphs, at index 14, that is missed. The last case puts its error in the third run, after
  // two good ones.
  const std::vector<Case> cases = {
      {R"({"anchor":"t","vertical":null,"autofit":null,"insetLeft":1,"insetTop":1,"insetRight":1,)"
       R"("insetBottom":1,"listStyle":[],"defaultListStyle":null})",
       "missing field `paragraphs`"},
      {R"({"paragraphs":null})", "invalid type: null, expected a sequence"},
      {R"({"paragraphs":[],"listStyle":null})", "invalid type: null, expected a sequence"},
      {R"({"paragraphs":[],"anchor":"t","anchor":"b"})", "duplicate field `anchor`"},
      {R"({"paragraphs":[],"insetLeft":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"paragraphs":[],"insetLeft":"12"})", R"(invalid type: string "12", expected i64)"},
      {R"({"paragraphs":[],"wrap":"true"})", R"(invalid type: string "true", expected a boolean)"},
      {R"({"paragraphs":[],"autofit":"none"})",
       R"(invalid type: string "none", expected internally tagged enum TextAutofit)"},
      {R"({"paragraphs":[],"verticalOverflow":"Clip"})",
       "unknown variant `Clip`, expected one of `overflow`, `clip`, `ellipsis`"},
      {R"([null,null])", "invalid length 4, expected struct TextBody with 15 elements"},
      {R"([null,null,null,null,null,null,null,null,null,null,null,null,[],null])",
       "invalid length 14, expected struct TextBody with 15 elements"},
      {"true", "invalid type: boolean `true`, expected struct TextBody"},
      {R"({"paragraphs":[{"properties":{"level":0},"runs":[)"
       R"({"text":"a","properties":{},"lineBreak":false},)"
       R"({"text":"b","properties":{},"lineBreak":false},{"text":"c","properties":{}}]}]})",
       "missing field `lineBreak`"},
  };
  for (const auto& c : cases) expect_refused<TextBody>(c.text, c.message);
  // This wording for two keys under one variant belongs to the buffered reader, so the case is
  // checked for that reader alone.
  EXPECT_EQ(content_error<TextBody>(R"({"paragraphs":[],"verticalOverflow":{"clip":null,"overflow":null}})"),
            "invalid value: map, expected map with a single key");
  // A buffered body taken over reads a unit variant given with an empty object; a body lent by
  // a table row that tries two forms does not.
  TextBody clip;
  clip.verticalOverflow = TextOverflow::Clip;
  EXPECT_EQ(json::deserialize_content<TextBody>(
                *json::parse_json(R"({"paragraphs":[],"verticalOverflow":{"clip":{}}})"))
                .value(),
            clip);
  json::ContentReader lent;
  // The flag must be set before the read. The refusal then comes back as false, with its message
  // kept in the reader.
  lent.lent = true;
  TextBody out;
  EXPECT_FALSE(json::JsonType<TextBody>::read_content(
      lent, *json::parse_json(R"({"paragraphs":[],"verticalOverflow":{"clip":{}}})"), out));
  EXPECT_EQ(lent.error().text(), "invalid type: map, expected unit");
  // Fifteen members and one entry too many. The text reader takes fifteen and finds more text
  // where the array should close, while the buffered reader has the whole array at hand and
  // reports its size, 16.
  const char* sixteen =
      "[null,null,null,null,null,null,null,null,null,null,null,null,[],null,[],1]";
  EXPECT_EQ(text_error<TextBody>(sixteen), "trailing characters");
  EXPECT_EQ(content_error<TextBody>(sixteen), "invalid length 16, expected 15 elements in sequence");
  // Positional with all fifteen reads; nulls stand for absent members.
  EXPECT_EQ(read_both<TextBody>("[null,null,null,null,null,null,null,null,null,null,null,null,[],null,[]]"),
            TextBody{});
}

TEST(TextBodyJson, TextReaderErrorsCarryPositions) {
  auto r = json::from_stored_json<TextBody>("{\n  \"paragraphs\": [],\n  \"insetTop\": 1.5\n}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "invalid type: floating point `1.5`, expected i64 at line 3 column 17");
}

// The shape-style member measured in a byte budget has the bytes of its written form.
TEST(ShapeStyleBudgetJson, CountsOnlyTheMembersThatAreWritten) {
  expect_written(ShapeStyle{}, "{}");
  ShapeStyle line_off;
  // The flag is left out while false, as the empty object above shows, and written once it is
  // true.
  line_off.lineDisabled = true;
  expect_written(line_off, R"({"lineDisabled":true})");
  ShapeStyle full;
  ColorValue c;
  c.rgb = "000000";
  full.fontColor = c;
  // A reference without a colour writes just its index, unlike the line reference below, which
  // carries one.
  full.fill = StyleReference{2, std::nullopt};
  full.line = StyleReference{1, c};
  full.fillDisabled = true;
  full.lineDisabled = true;
  expect_written(full, R"({"fontColor":{"rgb":"000000"},"fill":{"index":2},)"
                       R"("line":{"index":1,"color":{"rgb":"000000"}},"fillDisabled":true,"lineDisabled":true})");
}

// Unlike listStyle in a body, the three lists here are written even when empty, and reading an
// object requires all three. Keys may come in another order with foreign ones between them. The
// array form goes by position: title, body, other.
TEST(TextStyleSetJson, WritesAndReadsBothForms) {
  TextStyleSet s;
  s.body.resize(1);
  const std::string text = std::string(R"({"title":[],"body":[)") + kBodyLevel0 + R"(],"other":[]})";
  expect_written(s, text);
  EXPECT_EQ(read_both<TextStyleSet>(text), s);
  EXPECT_EQ(read_both<TextStyleSet>(R"({"other":[],"extra":{"a":1},"body":[{"level":0}],"title":[]})"), s);
  EXPECT_EQ(read_both<TextStyleSet>(R"([[],[{"level":0}],[]])"), s);
  TextStyleSet twelve;
  // Twelve entries read back whole, so the reader sets no limit of nine on these lists.
  twelve.title.resize(12);
  EXPECT_EQ(read_both<TextStyleSet>(testing::compact(twelve)), twelve);
}

TEST(TextStyleSetJson, RefusesWithExactMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Missing members are reported in declared order: with just other given, the message names title
  // and not body. An entry of a list cannot be null, because the element type is not optional.
  const std::vector<Case> cases = {
      {R"({"title":[],"body":[]})", "missing field `other`"},
      {R"({"other":[]})", "missing field `title`"},
      {R"({"title":[],"other":[]})", "missing field `body`"},
      {R"({"title":[],"body":[],"body":[],"other":[]})", "duplicate field `body`"},
      {R"([[],[]])", "invalid length 2, expected struct TextStyleSet with 3 elements"},
      {R"("x")", R"(invalid type: string "x", expected struct TextStyleSet)"},
      {R"({"title":null,"body":[],"other":[]})", "invalid type: null, expected a sequence"},
      {R"({"title":[null],"body":[],"other":[]})",
       "invalid type: null, expected struct ParagraphProperties"},
  };
  for (const auto& c : cases) expect_refused<TextStyleSet>(c.text, c.message);
  EXPECT_EQ(text_error<TextStyleSet>("[[],[],[],[]]"), "trailing characters");
}

// Null means absent where the target type is optional, and the same text is refused for a plain
// list. An empty list is still a valid list.
TEST(ListStyleJson, ListAndOptionalSingleRecord) {
  using List = std::vector<ParagraphProperties>;
  EXPECT_EQ(text_error<List>("null"), "invalid type: null, expected a sequence");
  EXPECT_EQ(json::from_stored_json<List>("[]").value(), List{});
  auto absent = json::from_stored_json<std::optional<ParagraphProperties>>("null");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent.value().has_value());
  auto present = json::from_stored_json<std::optional<ParagraphProperties>>(R"({"level":4})");
  ASSERT_TRUE(present.ok());
  EXPECT_EQ(present.value()->level, 4u);
  // The leading n makes the text reader expect the word null, and the second letter breaks it.
  EXPECT_EQ(text_error<std::optional<ParagraphProperties>>("nope"), "expected ident");
}

}  // namespace
}  // namespace qp::model
