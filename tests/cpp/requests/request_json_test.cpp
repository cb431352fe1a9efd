/*
 * Pins the JSON forms of edit requests in both directions: what the reader accepts or refuses,
 * with its exact messages, and what the writer prints byte for byte. Several tests put one step
 * into a fixed envelope, parse it, and compare the error or the parsed value. The writer tests
 * also hold the compact text, its computed length, the byte budget and the length bound to one
 * another, so a change to the output has to reach all four. Value records and story snapshots are
 * checked on their own, without an envelope.
 */
#include "requests/request_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"

namespace qp::requests {
namespace {

// A style with the members that `set` gives it.
template <class F>
TextStyle style(F&& set) {
  // Starts from a default TextStyle, so members that "set" does not touch compare equal to members
  // read as null or left out.
  TextStyle s;
  set(s);
  return s;
}

// "ok" or the reader's error with its position.
std::string read_text(std::string_view text) {
  // text() carries the position, so cases that go through here pin line and column as well as the
  // message.
  auto r = edit_request_read(text);
  return r ? std::string("ok") : r.error().text();
}

// The step is spliced in as it stands, so it must be well-formed JSON for the error to come from
// the step reader and not from the parser.
std::string wrap_step(const std::string& step) { return R"({"expectVersion":"v","steps":[)" + step + "]}"; }

// The members come in the order the writer prints them, which lets the writer test use the same
// text as input and as expected output.
const std::string kRange = R"({"kind":"range","slideId":"s","shapeId":"p","storyId":"t","start":0,"end":1})";
const std::string kShape = R"({"slideId":"s","shapeId":"p"})";

// Columns count from 1 and show how far the reader got. In the duplicate case the second "steps"
// key ends at column 39, so it is refused before its value is read. A null for the string
// expectVersion fails at column 21, the end of null, while a null source fails at 31, its first
// letter.
TEST(EditRequestReader, EnvelopeErrorsCarryMessageAndPosition) {
  struct Case {
    std::string text, want;
  };
  // An array gives the members by position, and the length in its error is the index of the first
  // missing element that has no default. ["v"] holds one element, but source and history have
  // defaults, so the message says 3, the index of steps; [] says 0, the index of expectVersion.
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"5", "invalid type: integer `5`, expected struct EditRequest at line 1 column 1"},
      {R"({"steps":[]})", "missing field `expectVersion` at line 1 column 12"},
      {"{}", "missing field `expectVersion` at line 1 column 2"},
      {R"({"expectVersion":null,"steps":[]})", "invalid type: null, expected a string at line 1 column 21"},
      {R"({"expectVersion":"v"})", "missing field `steps` at line 1 column 21"},
      {R"({"expectVersion":"v","source":null,"steps":[]})", "expected value at line 1 column 31"},
      {R"({"expectVersion":"v","history":null,"steps":[]})", "expected value at line 1 column 32"},
      {R"({"expectVersion":"v","source":"Agent","steps":[]})",
       "unknown variant `Agent`, expected `host` or `agent` at line 1 column 37"},
      {R"({"expectVersion":"v","history":"all","steps":[]})",
       "unknown variant `all`, expected `separate` or `none` at line 1 column 36"},
      {R"({"expectVersion":"v","Steps":[]})",
       "unknown field `Steps`, expected one of `expectVersion`, `source`, `history`, `steps` at line 1 column 28"},
      {R"({"expectVersion":"v","steps":[],"steps":[]})", "duplicate field `steps` at line 1 column 39"},
      {R"({"expectVersion":"v","steps":{}})", "invalid type: map, expected a sequence at line 1 column 30"},
      {"[]", "invalid length 0, expected struct EditRequest with 4 elements at line 1 column 2"},
      {R"(["v","host","none"])", "invalid length 3, expected struct EditRequest with 4 elements at line 1 column 19"},
      {R"(["v"])", "invalid length 3, expected struct EditRequest with 4 elements at line 1 column 5"},
      {R"(["v","host","none",[],1])", "trailing characters at line 1 column 23"},
      {R"(["v","host","none",[],])", "trailing comma at line 1 column 23"},
      {R"({"expectVersion":"v","steps":[]} {})", "trailing characters at line 1 column 34"},
      {R"({"expectVersion":"v","steps":[]}  )", "ok"},
      {R"(["v","host","none",[]])", "ok"},
      {R"({"expectVersion":"v","source":{"agent":null},"steps":[]})", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text), c.want) << c.text;
}

TEST(EditRequestReader, DefaultsAndObjectSourceRead) {
  auto r = edit_request_read(R"({"steps":[],"expectVersion":"v"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->source, EditSource::Host);
  EXPECT_EQ(r->history, EditHistory::Separate);
  // Defaults are written out, so the text states source and history even though the input left
  // them out.
  EXPECT_EQ(edit_request_compact_text(*r), R"({"expectVersion":"v","source":"host","history":"separate","steps":[]})");
  // A variant may also be given as an object with the variant name as its key and null as its
  // value.
  auto a = edit_request_read(R"({"expectVersion":"v","source":{"agent":null},"history":"none","steps":[]})");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->source, EditSource::Agent);
  EXPECT_EQ(a->history, EditHistory::None);
}

// For 127 levels, five lead from the envelope down to fill and 122 nested arrays make up the rest;
// 128 takes 123 arrays and is refused.
TEST(EditRequestReader, NestingStopsAt127Levels) {
  // The envelope, "steps" and one step object are three levels; the rest nest in a skipped
  // member value... which steps refuse, so nest inside "text" of a guard's expected fill.
  auto nested = [](int levels) {
    // envelope(1) steps(2) step(3) expect(4) fill(5) then `levels - 5` arrays in an unknown key.
    std::string inner(levels - 5, '[');
    // Both counts need levels to be at least 5, because a negative difference would turn into a
    // huge unsigned length.
    inner += std::string(levels - 5, ']');
    // The three closing braces end fill, expect and the step. The unknown member x sits in fill
    // because a fill guard skips extra members, where a text guard would refuse them.
    return wrap_step(R"({"op":"setShapeFill","target":)" + kShape +
                     R"(,"color":null,"expect":{"fill":{"type":"none","x":)" + inner + "}}}");
  };
  EXPECT_EQ(read_text(nested(127)), "ok");
  // The first 24 characters are the whole message without its position, so the column stays
  // unpinned.
  EXPECT_EQ(read_text(nested(128)).substr(0, 24), "recursion limit exceeded");
}

// In a step given as an array the op name is not counted: ["deleteText", range] has length 1, and
// the 2 expected elements are target and expect. The guard must then be given, as null if there is
// none, whereas the object form may leave it out.
TEST(EditStepReader, RefusalsNameTheRightMembers) {
  struct Case {
    std::string step, want;
  };
  // Shared by the two rows with an unknown op. Names are matched by case, so "InsertText" is as
  // unknown as "patch", and a step kind added to the reader's list changes this text.
  const std::string nine =
      "one of `insertText`, `replaceText`, `deleteText`, `formatText`, `setParagraphAlignment`, `setSlideNotes`, "
      "`setShapeRect`, `setShapeFill`, `setShapeStroke`";
  // With several members missing, the first in declaration order is named: a bare insertText
  // reports target, and with target and text present it reports at. An unknown key is reported
  // ahead of a missing one, as in the range that has x and no end. A member can be required and
  // still allow null: setShapeFill without color is refused, while "color":null is accepted.
  // Offsets are u32, so 4294967296, one above the largest, is refused for its value and not for
  // its type.
  const std::vector<Case> cases = {
      {"5", "invalid type: integer `5`, expected internally tagged enum EditStep"},
      {"[]", "missing field `op`"},
      {R"({"target":)" + kRange + "}", "missing field `op`"},
      {R"({"op":"insertText"})", "missing field `target`"},
      {R"({"op":"insertText","target":)" + kRange + R"(,"text":"a"})", "missing field `at`"},
      {R"({"op":"deleteText","target":)" + kRange + R"(,"text":"a"})",
       "unknown field `text`, expected `target` or `expect`"},
      {R"({"op":"InsertText"})", "unknown variant `InsertText`, expected " + nine},
      {R"({"op":"patch"})", "unknown variant `patch`, expected " + nine},
      {R"({"op":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"op":"deleteText","op":"deleteText"})", "duplicate field `op`"},
      {R"({"op":"setShapeFill","target":)" + kShape + "}", "missing field `color`"},
      {R"({"op":"setParagraphAlignment","target":)" + kRange + "}", "missing field `alignment`"},
      {R"({"op":"replaceText","target":)" + kRange + R"(,"text":null})", "invalid type: null, expected a string"},
      {R"(["deleteText",)" + kRange + "]",
       "invalid length 1, expected struct variant EditStep::DeleteText with 2 elements"},
      {R"(["deleteText",)" + kRange + ",null,null]", "invalid length 3, expected 2 elements in sequence"},
      {R"(["insertText",)" + kRange + R"(,"start","a"])",
       "invalid length 3, expected struct variant EditStep::InsertText with 4 elements"},
      {R"(["insertText",)" + kRange + R"(,"middle","a",null])", "unknown variant `middle`, expected `start` or `end`"},
      // Guards.
      {R"({"op":"deleteText","target":)" + kRange + R"(,"expect":[]})",
       "invalid length 0, expected struct TextGuard with 1 element"},
      {R"({"op":"deleteText","target":)" + kRange + R"(,"expect":["a","b"]})",
       "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"deleteText","target":)" + kRange + R"(,"expect":{"text":null}})",
       "invalid type: null, expected a string"},
      {R"({"op":"deleteText","target":)" + kRange + R"(,"expect":{"text":"a","x":1}})",
       "unknown field `x`, expected `text`"},
      {R"({"op":"deleteText","target":)" + kRange + R"(,"expect":"a"})",
       "invalid type: string \"a\", expected struct TextGuard"},
      {R"({"op":"setShapeFill","target":)" + kShape + R"(,"color":null,"expect":{}})", "missing field `fill`"},
      {R"({"op":"setShapeFill","target":)" + kShape + R"(,"color":null,"expect":{"fill":{}}})",
       "missing field `type`"},
      {R"({"op":"setShapeRect","target":)" + kShape + R"(,"rect":[0,0,1,1],"expect":{"rect":null}})",
       "invalid type: null, expected struct ShapeRect"},
      {R"({"op":"setSlideNotes","target":null,"text":""})", "invalid type: null, expected struct SlideTarget"},
      {R"({"op":"setSlideNotes","target":[],"text":""})",
       "invalid length 0, expected struct SlideTarget with 1 element"},
      // Range targets of six members that are not a range's usual object.
      {R"({"op":"deleteText","target":{"kind":"range","slideId":"s","shapeId":"p","storyId":"t","start":0,"x":1}})",
       "unknown field `x`, expected one of `slideId`, `shapeId`, `storyId`, `start`, `end`"},
      {R"({"op":"deleteText","target":{"kind":"range","slideId":"s","shapeId":"p","storyId":"t","start":0,"start":1}})",
       "duplicate field `start`"},
      {R"({"op":"deleteText","target":{"kind":"range","slideId":"s","shapeId":"p","storyId":"t","start":4294967296,"end":1}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"deleteText","target":{"kind":"range","slideId":"s","shapeId":"p","storyId":"t","start":-1,"end":1}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"op":"deleteText","target":{"kind":"range","slideId":"s","shapeId":"p","storyId":1,"start":0,"end":1}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"op":"deleteText","target":{"kind":"search","slideId":"s","shapeId":"p","storyId":"t","start":0,"end":1}})",
       "unknown field `slideId`, expected `within` or `text`"},
      // A step or target that starts as the usual form and leaves it later is read as any other.
      {R"({"op":"deleteText","target":)" + kRange + R"(,"op":"deleteText"})", "duplicate field `op`"},
      {R"({"op":"deleteText","target":{"kind":"range","slideId":"s","shapeId":"p","storyId":"t","start":0,"end":1.0}})",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"op":"deleteText","target":{"kind":"range","slideId":"s","shapeId":"p","storyId":"t","start":0,"end":"1"}})",
       "invalid type: string \"1\", expected u32"},
      {R"({"op":"deleteText","target":{"kind":"range","slideId":"s","shapeId":"p","storyId":"t","start":0,"end":1,"kind":"range"}})",
       "duplicate field `kind`"},
      {R"({"op":"deleteText","target":{"kind":"range","slideId":"s","shapeId":"p","storyId":"t","start":0}})",
       "missing field `end`"},
      // Value records.
      {R"({"op":"setShapeRect","target":)" + kShape + R"(,"rect":{"x":1,"y":2,"width":3}})",
       "missing field `height`"},
      {R"({"op":"setShapeRect","target":)" + kShape + R"(,"rect":{"x":1.5,"y":0,"width":1,"height":1}})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"op":"setShapeRect","target":)" + kShape + R"(,"rect":{"x":0,"x":0,"y":0,"width":1,"height":1}})",
       "duplicate field `x`"},
      {R"({"op":"formatText","target":)" + kRange + R"(,"patch":[true]})",
       "invalid length 1, expected struct TextStylePatch with 8 elements"},
      {R"({"op":"formatText","target":)" + kRange + R"(,"patch":[true,null,null,null,null,null,null,null,null]})",
       "invalid length 9, expected 8 elements in sequence"},
      {R"({"op":"formatText","target":)" + kRange + R"(,"patch":{"bold":1}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"setShapeStroke","target":)" + kShape + R"(,"stroke":[null]})",
       "invalid length 1, expected struct ShapeStroke with 2 elements"},
  };
  for (const auto& c : cases) {
    auto r = edit_request_read(wrap_step(c.step));
    // ASSERT leaves the test at the first step that is accepted, so error() is not asked of a
    // successful result.
    ASSERT_FALSE(r.ok()) << c.step;
    // message() has no position, which keeps these rows independent of the envelope's length.
    EXPECT_EQ(r.error().message(), c.want) << c.step;
  }
}

// Both spellings are parsed and compared as values, so a row says that they mean the same request,
// not what that request holds; the writer test checks that through the printed text.
TEST(EditStepReader, AcceptedFormsReadAlike) {
  struct Case {
    std::string a, b;
  };
  // The rows cover op after target, escaped letters in keys, a null guard in object and array
  // form, and {"end":null} for "end". A fill guard skips the extra member x, and a patch skips
  // caps and Bold, so that patch equals the array in which bold alone is set. Positional order is
  // kind, slideId, shapeId, storyId, start, end for a range and x, y, width, height for a rect.
  const std::vector<Case> cases = {
      {R"({"op":"deleteText","target":)" + kRange + "}", R"({"target":)" + kRange + R"(,"op":"deleteText"})"},
      {R"({"op":"deleteText","target":{"end":1,"storyId":"t","start":0,"shapeId":"p","kind":"range","slideId":"s"}})",
       R"({"op":"deleteText","target":["range","s","p","t",0,1]})"},
      {R"({"op":"deleteText","target":)" + kRange + ",\"expect\":null}", R"(["deleteText",)" + kRange + ",null]"},
      {R"({"op":"deleteText","target":)" + kRange + R"(,"expect":["a"]})",
       R"({"op":"deleteText","target":)" + kRange + R"(,"expect":{"text":"a"}})"},
      {R"({"op":"insertText","target":)" + kRange + R"(,"at":{"end":null},"text":""})",
       R"({"op":"insertText","target":)" + kRange + R"(,"at":"end","text":""})"},
      {R"({"op":"setShapeFill","target":)" + kShape + R"(,"color":null,"expect":{"fill":{"type":"none","x":[[{}]]}}})",
       R"({"op":"setShapeFill","target":)" + kShape + R"(,"color":null,"expect":[{"type":"none"}]})"},
      {R"({"op":"formatText","target":)" + kRange + R"(,"patch":{"bold":true,"caps":"all","Bold":false}})",
       R"({"op":"formatText","target":)" + kRange + R"(,"patch":[true,null,null,null,null,null]})"},
      {R"( { "op" : "deleteText" , "target" : { "kind" : "range" , "slide\u0049d" : "\u0073" , "shapeId" : "p" ,)"
       R"( "storyId" : "t" , "start" : 0 , "end" : 1 } } )",
       R"({"target":{"end":1,"start":0,"storyId":"t","shapeId":"p","slideId":"s","kind":"range"},"op":"deleteText"})"},
      {R"({"op":"setSlideNotes","target":["s"],"text":"n"})", R"({"op":"setSlideNotes","target":{"slideId":"s"},"text":"n"})"},
      {R"({"op":"setShapeRect","target":)" + kShape + R"(,"rect":[-1,2,3,4]})",
       R"({"op":"setShapeRect","target":)" + kShape + R"(,"rect":{"height":4,"width":3,"y":2,"x":-1}})"},
  };
  for (const auto& c : cases) {
    auto a = edit_request_read(wrap_step(c.a));
    auto b = edit_request_read(wrap_step(c.b));
    ASSERT_TRUE(a.ok()) << c.a << ": " << a.error().text();
    ASSERT_TRUE(b.ok()) << c.b << ": " << b.error().text();
    EXPECT_EQ(*a, *b) << c.a;
  }
}

TEST(EditStepReader, NullColourAndAlignmentAreReadAsNone) {
  auto r = edit_request_read(wrap_step(R"({"op":"setShapeFill","target":)" + kShape + R"(,"color":null})"));
  ASSERT_TRUE(r.ok());
  // std::get throws if the step was read as another kind. Leaving color out is an error, so an
  // empty value in a step that was read comes from an explicit null.
  EXPECT_FALSE(std::get<SetShapeFillStep>(r->steps[0].value).color.value.has_value());
}

TEST(EditStepReader, ErrorInsideAStepPointsPastThatStep) {
  // The good step closes where the bad one goes on to expect, so searching for the bad text skips
  // the first two steps. The fourth step makes sure that a comma follows the bad one.
  const std::string good = R"({"op":"deleteText","target":)" + kRange + "}";
  const std::string bad = R"({"op":"deleteText","target":)" + kRange + R"(,"expect":{"text":1}})";
  const std::string text = R"({"expectVersion":"v","steps":[)" + good + "," + good + "," + bad + "," + good + "]}";
  auto r = edit_request_read(text);
  ASSERT_FALSE(r.ok());
  // find gives a 0-based offset, so adding the size gives the 1-based column of the step's last
  // character, and one more gives the comma. The wrong value lies deeper inside, but the error is
  // placed after the whole step has been consumed.
  const size_t after_third = text.find(bad) + bad.size() + 1;  // past the comma that follows
  EXPECT_EQ(r.error().text(), "invalid type: integer `1`, expected a string at line 1 column " +
                                  std::to_string(after_third));
}

TEST(ValueRecords, ReadAndWriteTheirForms) {
  // Six elements are enough for a TextStyle, so the seventh to ninth may be left off; one is too
  // few and ten is over the limit. The integer 12 is read into a floating-point size.
  auto read = json::deserialize_content<TextStyle>(*json::parse_json("[true,null,12,null,null,null]"));
  ASSERT_TRUE(read.ok());
  // The lambda separates its assignments with the comma operator; the parentheses of style() keep
  // the macro from splitting its arguments there.
  EXPECT_EQ(*read, style([](TextStyle& s) { s.bold = true, s.fontSizePt = 12.0; }));
  auto one = json::deserialize_content<TextStyle>(*json::parse_json("[true]"));
  EXPECT_EQ(one.error().message(), "invalid length 1, expected struct TextStyle with 9 elements");
  auto ten = json::deserialize_content<TextStyle>(*json::parse_json("[true,null,1,null,null,null,null,null,null,5]"));
  EXPECT_EQ(ten.error().message(), "invalid length 10, expected 9 elements in sequence");
  // The object form requires no member, unlike the array form above.
  auto empty = json::deserialize_content<TextStyle>(*json::parse_json("{}"));
  EXPECT_EQ(*empty, TextStyle{});

  // The first six members are printed even when unset, as null, while baselinePct and caps appear
  // when they hold a value.
  EXPECT_EQ(text_style_view(style([](TextStyle& s) {
              s.bold = true, s.fontSizePt = 12.0, s.baselinePct = 1e16, s.caps = model::TextCaps::Small;
            })),
            R"({"bold":true,"italic":null,"fontSizePt":12.0,"color":null,"fontFamily":null,"underline":null,)"
            R"("baselinePct":1e16,"caps":"small"})");
  EXPECT_EQ(shape_rect_debug_text(ShapeRect{0, -5, 100, 50}), "ShapeRect { x: 0, y: -5, width: 100, height: 50 }");
}

TEST(EditRequestWriter, WritesDeclarationOrderDefaultsAndNulls) {
  // The input differs from the expected text in order and form: shuffled members, "at" as an
  // object, the notes target as an array, and a whole number for the width.
  const std::string text = R"({"steps":[)"
                           R"({"expect":null,"text":"a\"\t\u0001é","at":{"end":null},"target":)" + kRange +
                           R"(,"op":"insertText"},)"
                           R"({"alignment":null,"op":"setParagraphAlignment","target":)" + kRange + R"(},)"
                           R"({"op":"setSlideNotes","target":["s"],"text":"","expect":{"text":"x"}},)"
                           R"({"op":"formatText","target":)" + kRange + R"(,"patch":{"bold":true,"caps":"all"}},)"
                           R"({"op":"setShapeStroke","target":)" + kShape + R"(,"stroke":{"widthPt":2}},)"
                           R"({"op":"setShapeFill","target":)" + kShape +
                           R"(,"color":"#fff000","expect":{"fill":null}})"
                           R"(],"expectVersion":"v"})";
  auto r = edit_request_read(text);
  ASSERT_TRUE(r.ok()) << r.error().text();
  // The null guard of insertText disappears, but the guard holding "fill":null stays, because the
  // guard itself is present. A null alignment is written too. The patch prints its six members and
  // not the skipped caps, and the width 2 becomes 2.0. The tab keeps its short escape, the control
  // byte takes the long one, and the accented letter passes through unescaped.
  const std::string want =
      R"({"expectVersion":"v","source":"host","history":"separate","steps":[)"
      R"({"op":"insertText","target":)" + kRange + R"(,"at":"end","text":"a\"\t\u0001é"},)"
      R"({"op":"setParagraphAlignment","target":)" + kRange + R"(,"alignment":null},)"
      R"({"op":"setSlideNotes","target":{"slideId":"s"},"text":"","expect":{"text":"x"}},)"
      R"({"op":"formatText","target":)" + kRange +
      R"(,"patch":{"bold":true,"italic":null,"fontSizePt":null,"color":null,"fontFamily":null,"underline":null}},)"
      R"({"op":"setShapeStroke","target":)" + kShape + R"(,"stroke":{"color":null,"widthPt":2.0}},)"
      R"({"op":"setShapeFill","target":)" + kShape + R"(,"color":"#fff000","expect":{"fill":null}}]})";
  EXPECT_EQ(edit_request_compact_text(*r), want);
  EXPECT_EQ(edit_request_compact_length(*r), want.size());
  // A budget of exactly the text's size must end at zero, and one byte less must fail, so the
  // budget can count neither too much nor too little.
  json::BudgetWriter exact(want.size());
  EXPECT_TRUE(edit_request_budget(exact, *r).ok());
  EXPECT_EQ(exact.remaining, 0u);
  json::BudgetWriter short_by_one(want.size() - 1);
  EXPECT_FALSE(edit_request_budget(short_by_one, *r).ok());
}

// The bound that lets a usual request pass the byte limit unwritten never falls below the
// compact length: strings that escape every byte, the widest offsets, guards, search targets,
// many steps; and there is none for a request with any other step.
TEST(EditRequestWriter, LengthBoundOfTextStepsHoldsTheCompactLength) {
  const std::string worst(40, '\x01');  // each byte written as \u0001
  std::string wide_id;
  // In a raw literal the escape is left for the JSON reader: six characters become one byte of the
  // id, and the writer expands it to six again, 120 bytes for all twenty.
  for (int k = 0; k < 20; ++k) wide_id += R"(\u0002)";
  // Both offsets are the largest u32, ten digits each, the widest that an offset can print.
  const std::string wide_range = R"({"kind":"range","slideId":")" + wide_id +
                                 R"(","shapeId":"p","storyId":"t","start":4294967295,"end":4294967295})";
  const std::string search = R"({"kind":"search","within":{"slideId":"s","shapeId":"p","storyId":"\u001f"},"text":"\n\u0003"})";
  // Brings its own quotes, so the rows append it directly after the "text" key.
  const std::string escaped = "\"" + std::string(R"(\u0001\u0002\u0003\u0004)") + "\"";
  struct Case {
    std::string steps;
    bool bounded;
  };
  // With no steps the bound still has to cover the envelope, whose version is two control bytes,
  // 12 bytes once escaped.
  const std::vector<Case> cases = {
      {"", true},
      {R"({"op":"insertText","target":)" + kRange + R"(,"at":"end","text":)" + escaped + "}", true},
      {R"({"op":"insertText","target":)" + wide_range + R"(,"at":"start","text":"","expect":{"text":)" + escaped + "}}",
       true},
      {R"({"op":"replaceText","target":)" + search + R"(,"text":"x","expect":{"text":"\u0000"}})", true},
      {R"({"op":"deleteText","target":)" + wide_range + "}," + R"({"op":"deleteText","target":)" + search + "}", true},
      {R"({"op":"deleteText","target":)" + kRange + R"(},{"op":"setShapeRect","target":)" + kShape +
           R"(,"rect":[0,0,1,1]})",
       false},
      {R"({"op":"formatText","target":)" + kRange + R"(,"patch":{}})", false},
  };
  for (const auto& c : cases) {
    auto r = edit_request_read(R"({"expectVersion":"\u0001\u0002","source":"agent","history":"none","steps":[)" +
                               c.steps + "]}");
    ASSERT_TRUE(r.ok()) << c.steps << ": " << r.error().text();
    const auto bound = edit_request_length_bound(*r);
    ASSERT_EQ(bound.has_value(), c.bounded) << c.steps;
    if (bound) {
      // A loose bound passes; how far it exceeds the length is not checked.
      EXPECT_GE(*bound, edit_request_compact_length(*r)) << c.steps;
    }
  }
  // The widest steps the bound allows, 128 of them, each all escapes.
  EditRequest many;
  // Built in memory, without the reader, from strings of 40 control bytes that take 240 bytes each
  // when written. A step has five of them (three ids, the text and the guard), which makes 1200
  // bytes a step and 153600 for 128 steps, before member names and offsets. A shortfall per step
  // would add up 128 times here.
  many.expectVersion = worst;
  for (int k = 0; k < 128; ++k) {
    TextRange range{worst, worst, worst, UINT32_MAX, UINT32_MAX};
    many.steps.push_back(EditStep{InsertTextStep{TextTarget{range}, InsertPosition::End, worst, TextGuard{worst}}});
  }
  // ASSERT ends the test if there is no bound, before the next line dereferences it.
  ASSERT_TRUE(edit_request_length_bound(many).has_value());
  EXPECT_GE(*edit_request_length_bound(many), edit_request_compact_length(many));
}

TEST(EditRequestWriter, FloatsUseTheShortNotation) {
  struct Case {
    double v;
    const char* text;
  };
  // A whole number keeps a trailing .0 and 0.00001 stays in plain digits, while 1.5e-7 and 1e16
  // take an exponent, without a plus sign or an added .0.
  const std::vector<Case> cases = {{0.00001, "0.00001"}, {1e16, "1e16"}, {1.5e-7, "1.5e-7"}, {2, "2.0"},
                                   {-0.25, "-0.25"},     {1234567.5, "1234567.5"}};
  for (const auto& c : cases) {
    EditRequest req;
    req.expectVersion = "v";
    SetShapeStrokeStep step;
    step.target = {"s", "p"};
    step.stroke.widthPt = c.v;
    req.steps.push_back(EditStep{step});
    const std::string text = edit_request_compact_text(req);
    // widthPt is the last member of the stroke, so the closing brace pins the end of the number;
    // without it, a search for 2.0 would also match 2.05.
    EXPECT_NE(text.find(std::string(R"("widthPt":)") + c.text + "}"), std::string::npos) << text;
    // Plain and exponent forms differ in width, so the computed length has to choose the same
    // notation as the writer.
    EXPECT_EQ(edit_request_compact_length(req), text.size());
  }
}

TEST(StorySnapshotView, TwoParagraphStoryMatchesItsText) {
  deck::StorySnapshot story;
  story.id = "story:s:0";
  // Printed as given, not recomputed: the runs below hold four characters in all, yet the view
  // shows 9.
  story.length = 9;
  deck::ParagraphSnapshot p0;
  p0.id = "para:story:s:0:0";
  p0.alignment = "ctr";
  p0.runs.push_back({"ab", style([](TextStyle& s) { s.bold = true, s.fontSizePt = 18.0; })});
  // The newline belongs to the run's text and comes out as an escape inside the string.
  p0.runs.push_back({"c\n", style([](TextStyle& s) { s.color = "#FF0000", s.caps = model::TextCaps::All; })});
  deck::ParagraphSnapshot p1;
  p1.id = "para:story:s:0:1";
  p1.level = 1;
  // This is JSON held as a string, and the view quotes it once more, so its inner quotes are
  // escaped and it does not become a nested object. Left unset, as in p0, it prints null.
  p1.bulletJson = R"({"type":"none"})";
  // The paragraphs are copied here, so they must be complete before this line.
  story.paragraphs = {p0, p1};
  // The second paragraph has no runs and prints an empty array, and the level that p0 leaves alone
  // prints as 0.
  EXPECT_EQ(story_snapshot_view(story),
            R"({"id":"story:s:0","length":9,"paragraphs":[)"
            R"({"id":"para:story:s:0:0","alignment":"ctr","level":0,"bulletJson":null,"runs":[)"
            R"({"text":"ab","style":{"bold":true,"italic":null,"fontSizePt":18.0,"color":null,"fontFamily":null,"underline":null}},)"
            R"({"text":"c\n","style":{"bold":null,"italic":null,"fontSizePt":null,"color":"#FF0000","fontFamily":null,"underline":null,"caps":"all"}}]},)"
            R"({"id":"para:story:s:0:1","alignment":null,"level":1,"bulletJson":"{\"type\":\"none\"}","runs":[]}]})");
}

}  // namespace
}  // namespace qp::requests
