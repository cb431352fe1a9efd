/*
 * Pins the wording of the JSON reader and writers of proposals: results are compared as strings,
 * so a change of member order, number form or message shows here. Request texts go through
 * proposal_request_read, and small helpers reduce its result to a message or to a single edit. The
 * tests of edit writing feed what was read straight to the writer, so a fault in reading can
 * surface there too, while the snapshot tests fill their structures by hand. No test opens a live
 * deck or a store, and none leaves state for another.
 */
#include "requests/proposal_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "requests/proposal.h"

namespace qp::requests {
namespace {

// "ok" or the reader's message without its position.
std::string read_message(std::string_view text) {
  // The error has two forms: message() is the bare reason compared here, while text() adds the
  // line and column, which ErrorsCarryTheirPosition checks.
  auto r = proposal_request_read(text);
  return r ? std::string("ok") : r.error().message();
}

// The fragment is spliced in raw and need not be an object: the refusal cases pass `5`, `{}` and
// `[]` through here to reach the edit reader with the wrong shape of value.
std::string wrap(const std::string& edit) { return R"({"agentId":"a","edits":[)" + edit + "]}"; }

// Reads one edit through the whole request reader. A refusal is recorded as a test failure but
// does not stop the caller, which then gets a default edit; two refused texts would therefore
// compare equal, and it is the EXPECT here that still fails the test.
ProposalEdit read_edit(const std::string& edit) {
  auto r = proposal_request_read(wrap(edit));
  EXPECT_TRUE(r) << edit << ": " << (r ? "" : r.error().text());
  return r && !r->edits.empty() ? r->edits[0] : ProposalEdit{};
}

// Each case pairs a request text with the whole message expected for it, so field names, their
// order in the lists and the backquotes are all part of what is checked.
TEST(ProposalRequestReader, RefusalsCarryTheReadersMessages) {
  struct Case {
    std::string text, want;
  };
  // Two members without a comma at either end; the cases that splice it in supply the commas on
  // both sides.
  const std::string kFill = R"("slideId":"s","shapeId":"p")";
  // A wrong kind of number and a number out of range are told apart: `1.0` and `1e0` are an
  // invalid type (both shown as `1.0`), while -1 and 4294967296, one past the largest u32, are an
  // invalid value. In the array form of an edit the tag is not counted: `["replaceText","t",0,1]`
  // has four elements and is reported as length 3. Too few elements name the struct variant, too
  // many name just the expected count. A surplus element of the request's own array is reported as
  // trailing characters instead.
  const std::vector<Case> cases = {
      {"5", "invalid type: integer `5`, expected struct ProposalRequest"},
      {R"({"agent":"a","edits":[]})", "unknown field `agent`, expected one of `agentId`, `note`, `edits`"},
      {R"({"edits":[]})", "missing field `agentId`"},
      {R"({"agentId":"a"})", "missing field `edits`"},
      {R"({"agentId":"a","agentId":"b","edits":[]})", "duplicate field `agentId`"},
      {R"({"agentId":"a","note":5,"edits":[]})", "invalid type: integer `5`, expected a string"},
      {R"(["a",null])", "invalid length 2, expected struct ProposalRequest with 3 elements"},
      {R"(["a"])", "invalid length 1, expected struct ProposalRequest with 3 elements"},
      {R"(["a",null,[],1])", "trailing characters"},
      {R"({"agentId":"a","edits":[]} x)", "trailing characters"},
      // Edits.
      {wrap("5"), "invalid type: integer `5`, expected internally tagged enum ProposalEdit"},
      {wrap("{}"), "missing field `type`"},
      {wrap("[]"), "missing field `type`"},
      {wrap(R"({"type":5})"), "invalid type: integer `5`, expected variant identifier"},
      {wrap(R"({"type":"ReplaceText"})"),
       "unknown variant `ReplaceText`, expected one of `replaceText`, `formatText`, `setParagraphAlignment`, "
       "`setShapeRect`, `setShapeFill`, `setShapeStroke`, `setShapeAdjust`, `setSlideNotes`"},
      {wrap(R"({"type":"setSlideNotes","type":"setSlideNotes","slideId":"s","text":""})"), "duplicate field `type`"},
      {wrap(R"({"type":"setSlideNotes","op":"x","slideId":"s","text":""})"),
       "unknown field `op`, expected `slideId` or `text`"},
      {wrap(R"({"type":"replaceText","storyId":"t","start":0,"end":1,"text":"x","op":1})"),
       "unknown field `op`, expected one of `storyId`, `start`, `end`, `text`, `style`"},
      {wrap(R"({"type":"setSlideNotes","slideId":"s","slideId":"s","text":""})"), "duplicate field `slideId`"},
      {wrap(R"({"type":"setSlideNotes","slideId":"s"})"), "missing field `text`"},
      {wrap(R"({"type":"formatText","storyId":"t","start":0,"end":1})"), "missing field `patch`"},
      {wrap(R"({"type":"replaceText","storyId":"t","start":1.0,"end":1,"text":""})"),
       "invalid type: floating point `1.0`, expected u32"},
      {wrap(R"({"type":"replaceText","storyId":"t","start":-1,"end":1,"text":""})"),
       "invalid value: integer `-1`, expected u32"},
      {wrap(R"({"type":"replaceText","storyId":"t","start":4294967296,"end":1,"text":""})"),
       "invalid value: integer `4294967296`, expected u32"},
      {wrap(R"({"type":"replaceText","storyId":"t","start":1e0,"end":1,"text":""})"),
       "invalid type: floating point `1.0`, expected u32"},
      {wrap(R"({"type":"setShapeAdjust",)" + kFill + R"(,"adjustments":{"adj":"1"}})"),
       "invalid type: string \"1\", expected f64"},
      {wrap(R"({"type":"setShapeAdjust",)" + kFill + R"(,"adjustments":[]})"),
       "invalid type: sequence, expected a map"},
      // Array forms: too few and too many elements.
      {wrap(R"(["replaceText","t",0,1])"),
       "invalid length 3, expected struct variant ProposalEdit::ReplaceText with 5 elements"},
      {wrap(R"(["formatText","t",0,1])"),
       "invalid length 3, expected struct variant ProposalEdit::FormatText with 4 elements"},
      {wrap(R"(["setParagraphAlignment","t",0,1])"),
       "invalid length 3, expected struct variant ProposalEdit::SetParagraphAlignment with 4 elements"},
      {wrap(R"(["setShapeRect","s","p"])"),
       "invalid length 2, expected struct variant ProposalEdit::SetShapeRect with 3 elements"},
      {wrap(R"(["setShapeFill","s","p"])"),
       "invalid length 2, expected struct variant ProposalEdit::SetShapeFill with 3 elements"},
      {wrap(R"(["setShapeStroke","s","p"])"),
       "invalid length 2, expected struct variant ProposalEdit::SetShapeStroke with 3 elements"},
      {wrap(R"(["setShapeAdjust","s","p"])"),
       "invalid length 2, expected struct variant ProposalEdit::SetShapeAdjust with 3 elements"},
      {wrap(R"(["setSlideNotes","s"])"),
       "invalid length 1, expected struct variant ProposalEdit::SetSlideNotes with 2 elements"},
      {wrap(R"(["setSlideNotes","s","n",1])"), "invalid length 3, expected 2 elements in sequence"},
      {wrap(R"(["replaceText","t",0,1,"x",null,1])"), "invalid length 6, expected 5 elements in sequence"},
  };
  // EXPECT rather than ASSERT, so one wrong message does not hide the cases after it; the text is
  // printed because the table has no case names.
  for (const auto& c : cases) EXPECT_EQ(read_message(c.text), c.want) << c.text;
}

// The line break stands after the first member, so the unknown tag `Nope` is on the second line,
// counting from 1.
TEST(ProposalRequestReader, ErrorsCarryTheirPosition) {
  auto r = proposal_request_read("{\"agentId\":\"a\",\n\"edits\":[{\"type\":\"Nope\"}]}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().line, 2u);
  // The label is checked but not the column's number, so the column may move without breaking this
  // test.
  EXPECT_NE(r.error().text().find(" at line 2 column "), std::string::npos);
}

// Builds requests of an exact nesting depth on both sides of the limit, so that a limit off by one
// in either direction fails.
TEST(ProposalRequestReader, NestingStopsAt127Levels) {
  // The depth counts every open object and array, from the request object down to the innermost
  // bracket.
  auto nested = [](int depth) {
    // The request object and the edits array are two levels; the rest nest inside a style.
    std::string inner = "1";
    // Four levels are already open around the value: request object, edits array, edit object and
    // style object. So depth 127 adds 123 arrays and depth 128 adds 124.
    for (int k = 0; k < depth - 4; ++k) inner = "[" + inner + "]";
    // The nest hangs on a style member `x`, which is not one of the style's own members; the
    // expected "ok" at depth 127 therefore also relies on the style reader passing over a member
    // it does not know.
    return wrap(R"({"type":"replaceText","storyId":"t","start":0,"end":0,"text":"","style":{"x":)" + inner + "}}");
  };
  EXPECT_EQ(read_message(nested(127)), "ok");
  // The first 24 characters are exactly the words expected here; whatever follows them in the
  // message is left open.
  EXPECT_EQ(read_message(nested(128)).substr(0, 24), "recursion limit exceeded");
}

// Compares edits after reading, not their texts, so two spellings count as alike when the edits
// they give are equal.
TEST(ProposalRequestReader, EquivalentFormsReadAlike) {
  struct Case {
    std::string a, b;
  };
  // In the last pair `adj2` is given as 1 and then as 2.5, and 2.5 stays; `5` and `5.0` give the
  // same number because adjust values are read as f64.
  const std::vector<Case> cases = {
      // The tag may stand last.
      {R"({"storyId":"t","start":0,"end":2,"text":"x","type":"replaceText"})",
       R"({"type":"replaceText","storyId":"t","start":0,"end":2,"text":"x"})"},
      // Array forms; a five-element replaceText has no style.
      {R"(["replaceText","t",0,2,"x"])", R"({"type":"replaceText","storyId":"t","start":0,"end":2,"text":"x"})"},
      {R"(["replaceText","t",0,2,"x",null])", R"({"type":"replaceText","storyId":"t","start":0,"end":2,"text":"x"})"},
      {R"({"type":"replaceText","storyId":"t","start":0,"end":2,"text":"x","style":null})",
       R"({"type":"replaceText","storyId":"t","start":0,"end":2,"text":"x"})"},
      {R"(["setShapeFill","s","p",null])", R"({"type":"setShapeFill","slideId":"s","shapeId":"p"})"},
      {R"(["setShapeFill","s","p","#FF0000"])", R"({"type":"setShapeFill","slideId":"s","shapeId":"p","color":"#FF0000"})"},
      {R"(["setParagraphAlignment","t",0,1,null])", R"({"type":"setParagraphAlignment","storyId":"t","start":0,"end":1})"},
      // Repeated and unordered adjust names keep the last value, in name order.
      {R"({"type":"setShapeAdjust","slideId":"s","shapeId":"p","adjustments":{"adj2":1,"adj1":5,"adj2":2.5}})",
       R"({"type":"setShapeAdjust","slideId":"s","shapeId":"p","adjustments":{"adj1":5.0,"adj2":2.5}})"},
  };
  // Both sides must also be readable: read_edit reports a refusal by itself, so a pair cannot pass
  // by failing twice.
  for (const auto& c : cases) EXPECT_EQ(read_edit(c.a), read_edit(c.b)) << c.a;
  // Array forms nest: here the request and its edit are both arrays, and the null in second place
  // leaves the note unset.
  auto ok = proposal_request_read(R"(["a",null,[["setSlideNotes","s","n"]]])");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->agentId, "a");
  EXPECT_FALSE(ok->note.has_value());
  // Limits are not the reader's: no edits and a blank agent both read.
  EXPECT_EQ(read_message(R"({"agentId":"  ","edits":[]})"), "ok");
  // Blanks after the closing brace are accepted, whereas the refusal cases show that an `x` there
  // is not.
  EXPECT_EQ(read_message(R"({"agentId":"a","note":null,"edits":[]}  )"), "ok");
}

// Reads each edit and writes it again. Most unset members come back as null, but `spacingPt` and
// `baselinePct` appear only when one is set, as the two formatText cases show.
TEST(ProposalWriter, EditsWriteTypeFirstWithNullsAndLeftOutMembers) {
  struct Case {
    std::string in, want;
  };
  // The pairs also fix how numbers are written: an f64 keeps a fraction (12 becomes `12.0`, -25
  // becomes `-25.0`) and a large one keeps its exponent (`1e16`), while rect members stay whole.
  // Adjust names come out sorted whatever their order in the input. In strings the quote,
  // backslash, tab and control character stay escaped, and `é` and `/` are written as they are.
  const std::vector<Case> cases = {
      {R"({"type":"replaceText","storyId":"t","start":0,"end":2,"text":"x"})",
       R"({"type":"replaceText","storyId":"t","start":0,"end":2,"text":"x","style":null})"},
      {R"({"type":"replaceText","storyId":"t","start":0,"end":2,"text":"x","style":{"bold":true,"fontSizePt":12}})",
       R"({"type":"replaceText","storyId":"t","start":0,"end":2,"text":"x","style":{"bold":true,"italic":null,)"
       R"("fontSizePt":12.0,"color":null,"fontFamily":null,"underline":null}})"},
      {R"({"type":"formatText","storyId":"t","start":1,"end":3,"patch":{"bold":true}})",
       R"({"type":"formatText","storyId":"t","start":1,"end":3,"patch":{"bold":true,"italic":null,"fontSizePt":null,)"
       R"("color":null,"fontFamily":null,"underline":null}})"},
      {R"({"type":"formatText","storyId":"t","start":1,"end":3,"patch":{"spacingPt":1.5,"baselinePct":-25}})",
       R"({"type":"formatText","storyId":"t","start":1,"end":3,"patch":{"bold":null,"italic":null,"fontSizePt":null,)"
       R"("color":null,"fontFamily":null,"underline":null,"spacingPt":1.5,"baselinePct":-25.0}})"},
      {R"({"type":"setParagraphAlignment","storyId":"t","start":0,"end":0})",
       R"({"type":"setParagraphAlignment","storyId":"t","start":0,"end":0,"alignment":null})"},
      {R"({"type":"setShapeRect","slideId":"s","shapeId":"p","rect":{"x":-1,"y":2,"width":3,"height":4}})",
       R"({"type":"setShapeRect","slideId":"s","shapeId":"p","rect":{"x":-1,"y":2,"width":3,"height":4}})"},
      {R"({"type":"setShapeFill","slideId":"s","shapeId":"p"})",
       R"({"type":"setShapeFill","slideId":"s","shapeId":"p","color":null})"},
      {R"({"type":"setShapeStroke","slideId":"s","shapeId":"p","stroke":{}})",
       R"({"type":"setShapeStroke","slideId":"s","shapeId":"p","stroke":{"color":null,"widthPt":null}})"},
      {R"({"type":"setShapeStroke","slideId":"s","shapeId":"p","stroke":{"color":"#000000","widthPt":2}})",
       R"({"type":"setShapeStroke","slideId":"s","shapeId":"p","stroke":{"color":"#000000","widthPt":2.0}})"},
      {R"({"type":"setShapeAdjust","slideId":"s","shapeId":"p","adjustments":{"adj2":1e16,"adj1":0.5}})",
       R"({"type":"setShapeAdjust","slideId":"s","shapeId":"p","adjustments":{"adj1":0.5,"adj2":1e16}})"},
      {R"({"type":"setShapeAdjust","slideId":"s","shapeId":"p","adjustments":{}})",
       R"({"type":"setShapeAdjust","slideId":"s","shapeId":"p","adjustments":{}})"},
      {R"({"type":"setSlideNotes","slideId":"s","text":"q\"b\\t\tu\u001fé/"})",
       R"({"type":"setSlideNotes","slideId":"s","text":"q\"b\\t\tu\u001fé/"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(proposal_edit_view(read_edit(c.in)), c.want) << c.in;
}

// Builds the expected text of one proposal in full and derives the second from it, so that the
// listing is checked against the same wording as the single view.
TEST(ProposalWriter, ProposalsChangesAndListings) {
  Proposal p;
  p.id = "p1";
  p.agentId = "bot";
  p.edits.push_back(read_edit(R"({"type":"setSlideNotes","slideId":"s1","text":"new"})"));
  // The members are set by position: slide, shape, before, after, old text, new text. A notes
  // change has no shape and no shape records, so the three in the middle are null in the output.
  p.changes.push_back(ProposalChange{"s1", std::nullopt, std::nullopt, std::nullopt, "old", "new"});
  const std::string one =
      R"({"id":"p1","agentId":"bot","note":null,"edits":[{"type":"setSlideNotes","slideId":"s1","text":"new"}],)"
      R"("changes":[{"slideId":"s1","shapeId":null,"before":null,"after":null,"oldText":"old","newText":"new"}],)"
      R"("staleTargets":[]})";
  EXPECT_EQ(proposal_view(p), one);
  EXPECT_EQ(proposals_list_view({}), "[]");
  // The clone is altered afterwards while the first proposal is still expected to write its old
  // text, so a clone that shared these members with its source would fail in the listing.
  Proposal q = p.clone();
  q.id = "p2";
  q.note = "line\nbreak";
  q.staleTargets = {"s1"};
  std::string two = one;
  // Each replacement length is that of the text searched for: 4 for `"p1"`, 11 for the null note
  // and 17 for the empty stale list. A changed search text needs its length changed too.
  two.replace(two.find("\"p1\""), 4, "\"p2\"");
  two.replace(two.find("\"note\":null"), 11, "\"note\":\"line\\nbreak\"");
  two.replace(two.find("\"staleTargets\":[]"), 17, "\"staleTargets\":[\"s1\"]");
  EXPECT_EQ(proposals_list_view({p, q}), "[" + one + "," + two + "]");
}

// The position and size values all differ, and one is negative, so members swapped by the writer
// would show.
deck::ShapeSnapshot plain_shape() {
  deck::ShapeSnapshot s;
  s.id = "s:shape:0";
  s.sourceId = 2;
  s.name = "Box";
  s.x = 1;
  s.y = -2;
  s.width = 3;
  s.height = 4;
  s.geometry = model::ShapeGeometry::from_text("rect");
  return s;
}

// Two ways of showing absence are kept apart: `fill`, `graphic` and others are written as null,
// while `inherited`, `hidden` and `pendingMedia` vanish altogether when unset. The first text has
// none of those three and the second has them all.
TEST(SnapshotWriter, ShapesLeaveOutWhatTheyDoNotHave) {
  deck::ShapeSnapshot s = plain_shape();
  const std::string plain =
      R"({"id":"s:shape:0","sourceId":2,"kind":"shape","name":"Box","x":1,"y":-2,"width":3,"height":4,)"
      R"("rotationDeg":0.0,"flipH":false,"flipV":false,"geometry":"rect","adjustValues":{},"placeholder":null,)"
      R"("fill":null,"resolvedFillColor":null,"outline":null,"resolvedOutlineColor":null,"mediaPartPath":null,)"
      R"("graphic":null,"textStories":[],"children":[]})";
  EXPECT_EQ(shape_snapshot_view(s), plain);

  s.hidden = true;
  // JSON has no NaN, so the writer is expected to give null for it.
  s.rotationDeg = std::numeric_limits<double>::quiet_NaN();
  s.inherited = deck::InheritedTransform{5, 6, 7, 8, 90.5, true, false};
  // Given in the wrong order on purpose: the output must list `adj1` before `adj2`.
  s.adjustValues = {{"adj2", 2.0}, {"adj1", 0.25}};
  s.pendingMedia = deck::PendingMedia{"image/png", "AAA="};
  s.kind = deck::ShapeKind::Group;
  deck::StorySnapshot story;
  story.id = "t";
  story.length = 3;
  story.paragraphs.push_back(deck::ParagraphSnapshot{"para:t:0", "ctr", 0, std::nullopt, {{"ab", {}}}});
  s.textStories.push_back(story);
  // The child equals the shape before it was changed, so its expected text is `plain`, appended
  // below between the opening of `children` and the closing brackets.
  s.children.push_back(plain_shape());
  const std::string full =
      R"({"id":"s:shape:0","sourceId":2,"kind":"group","name":"Box","x":1,"y":-2,"width":3,"height":4,)"
      R"("rotationDeg":null,"flipH":false,"flipV":false,)"
      R"("inherited":{"x":5,"y":6,"width":7,"height":8,"rotationDeg":90.5,"flipH":true,"flipV":false},"hidden":true,)"
      R"("geometry":"rect","adjustValues":{"adj1":0.25,"adj2":2.0},"placeholder":null,)"
      R"("fill":null,"resolvedFillColor":null,"outline":null,"resolvedOutlineColor":null,"mediaPartPath":null,)"
      R"("pendingMedia":{"contentType":"image/png","base64":"AAA="},"graphic":null,)"
      R"("textStories":[{"id":"t","length":3,"paragraphs":[{"id":"para:t:0","alignment":"ctr","level":0,)"
      R"("bulletJson":null,"runs":[{"text":"ab","style":{"bold":null,"italic":null,"fontSizePt":null,"color":null,)"
      R"("fontFamily":null,"underline":null}}]}]}],"children":[)" +
      plain + "]}";
  EXPECT_EQ(shape_snapshot_view(s), full);
}

// The least that makes a cell with text: one paragraph holding one run. Everything else keeps its
// default.
model::TableCell cell(std::string text) {
  model::TableCell c;
  model::TextParagraph p;
  model::TextRun r;
  r.text = std::move(text);
  p.runs.push_back(std::move(r));
  c.text.paragraphs.push_back(std::move(p));
  return c;
}

// Cuts the graphic's own text out of a written shape. It starts 10 characters after the find, the
// length of `"graphic":`, and ends before `textStories`, so it relies on the writer putting that
// member straight after the graphic.
std::string graphic_of(const model::GraphicFrameData& g) {
  deck::ShapeSnapshot s = plain_shape();
  s.kind = deck::ShapeKind::GraphicFrame;
  s.graphic = g;
  const std::string text = shape_snapshot_view(s);
  const size_t at = text.find("\"graphic\":") + 10;
  return text.substr(at, text.find(",\"textStories\"") - at);
}

// Goes through tables, charts, diagrams and unknown graphics. The table is built up in steps,
// because its rows have two written forms and its grid and properties appear only when they hold
// something.
TEST(SnapshotWriter, GraphicsByKind) {
  model::Table table;
  table.rows.push_back(model::TableRow{});
  table.rows[0].cells.push_back(cell("a"));
  // With no grid, no row height and no property set, rows are plain arrays of cells, hence the
  // `[[` in the prefix below.
  const std::string plain_rows = graphic_of(model::GraphicFrameData{table});
  EXPECT_EQ(plain_rows.find("\"grid\""), std::string::npos) << plain_rows;
  EXPECT_EQ(plain_rows.find("\"firstRow\""), std::string::npos) << plain_rows;
  EXPECT_EQ(plain_rows.substr(0, 25), R"({"type":"table","rows":[[)") << plain_rows;

  table.grid = {100, 200};
  table.rows.push_back(model::TableRow{});
  // Only the second row gets a height; the first is then written with height 0, since the rows of
  // one table share a form.
  table.rows[1].height = 5;
  table.rows[1].cells.push_back(cell("b"));
  const std::string object_rows = graphic_of(model::GraphicFrameData{table});
  // One row with a height switches every row to the object form.
  EXPECT_EQ(object_rows.substr(0, 60), R"({"type":"table","grid":[100,200],"rows":[{"height":0,"cells")") << object_rows;
  EXPECT_NE(object_rows.find(R"({"height":5,"cells")"), std::string::npos) << object_rows;
  // Setting a single flag is enough to write all six, the others as false, in front of the rows.
  table.properties.bandRow = true;
  EXPECT_NE(graphic_of(model::GraphicFrameData{table}).find(
                R"("properties":{"firstRow":false,"lastRow":false,"firstCol":false,"lastCol":false,"bandRow":true,)"
                R"("bandCol":false},"rows")"),
            std::string::npos);

  // A chart without a part path says so with null, while the diagram below leaves its unset second
  // member out.
  EXPECT_EQ(graphic_of(model::GraphicFrameData{model::GraphicFrameData::ChartRef{"rId1", std::nullopt}}),
            R"({"type":"chart","relationshipId":"rId1","partPath":null})");
  EXPECT_EQ(graphic_of(model::GraphicFrameData{model::GraphicFrameData::DiagramRef{{"rId1", "rId2"}, std::nullopt}}),
            R"({"type":"diagram","relationshipIds":["rId1","rId2"]})");

  // The fallback picture is written by its own rules: it has `hidden` even when false, which a
  // shape snapshot leaves out, and it has no geometry.
  model::Picture pic;
  pic.common.id = 9;
  pic.common.name = "Fallback";
  const std::string unknown =
      graphic_of(model::GraphicFrameData{model::GraphicFrameData::Unknown{"urn:x", pic}});
  EXPECT_EQ(unknown.substr(0, 74), R"({"type":"unknown","uri":"urn:x","picture":{"id":9,"name":"Fallback","descr)") << unknown;
  EXPECT_NE(unknown.find("\"hidden\":false"), std::string::npos) << unknown;
  EXPECT_EQ(unknown.find("\"geometry\""), std::string::npos) << unknown;
  // Without a picture the member is left out, but a missing uri is still written as null.
  EXPECT_EQ(graphic_of(model::GraphicFrameData{model::GraphicFrameData::Unknown{}}),
            R"({"type":"unknown","uri":null})");
}

// Grows one deck in steps: first without notes or comments, then with both, then as part of a
// preview.
TEST(SnapshotWriter, DeckSlidesAndComments) {
  deck::DeckSnapshot d;
  d.widthEmu = 9144000;
  d.heightEmu = 6858000;
  deck::SlideSnapshot slide;
  slide.id = "slide:0:256";
  slide.sourcePartPath = "/ppt/slides/slide1.xml";
  d.slides.push_back(slide);
  // The slide has no notes and the deck no comments, so `notes`, `commentFlavor` and `comments`
  // are absent rather than null or empty.
  EXPECT_EQ(deck_snapshot_view(d),
            R"({"widthEmu":9144000,"heightEmu":6858000,"slides":[{"id":"slide:0:256",)"
            R"("sourcePartPath":"/ppt/slides/slide1.xml","layoutPartPath":null,"name":null,"shapes":[]}]})");
  d.slides[0].notes = "n";
  d.commentFlavor = model::CommentFlavor::Modern;
  // The members are set by position; the missing creation time and parent are the two nulls of the
  // expected comment.
  d.comments.push_back(deck::CommentSnapshot{"c1", "slide:0:256", "Ann", "A", "hi", std::nullopt, 1, -1,
                                             std::nullopt, true});
  EXPECT_EQ(deck_snapshot_view(d),
            R"({"widthEmu":9144000,"heightEmu":6858000,"slides":[{"id":"slide:0:256",)"
            R"("sourcePartPath":"/ppt/slides/slide1.xml","layoutPartPath":null,"name":null,"notes":"n","shapes":[]}],)"
            R"("commentFlavor":"modern","comments":[{"id":"c1","slideId":"slide:0:256","author":"Ann","initials":"A",)"
            R"("text":"hi","created":null,"xEmu":1,"yEmu":-1,"parentId":null,"resolved":true}]})");
  Proposal p;
  p.id = "p1";
  p.agentId = "a";
  deck::DeckSnapshot empty;
  EXPECT_EQ(proposal_preview_view(p, empty),
            R"({"proposal":{"id":"p1","agentId":"a","note":null,"edits":[],"changes":[],"staleTargets":[]},)"
            R"("snapshot":{"widthEmu":0,"heightEmu":0,"slides":[]}})");
  // Written as a frame around the slides' own texts, a deck reads the same: with and without
  // comments, with no, one or several slides.
  deck::DeckSnapshot bare = d;
  // This variant has an odd width and a comment flavour without comments, so the frame is tried in
  // a state the other two decks do not have.
  bare.widthEmu = -1;
  bare.commentFlavor = model::CommentFlavor::Legacy;
  bare.comments.clear();
  // Three decks times three slide counts give nine combinations. Zero slides with comments is
  // among them, where the comments follow an empty list.
  for (const deck::DeckSnapshot* base : {&d, &bare, &empty}) {
    for (size_t n : {0u, 1u, 3u}) {
      deck::DeckSnapshot many = *base;
      many.slides.assign(n, d.slides[0]);
      // The middle slide gets another id, so a slide text lost or put in the wrong place changes
      // the result.
      if (n == 3) many.slides[1].id = "slide:0:257";
      const PreviewDeckText written = preview_deck_text(many);
      EXPECT_EQ(written.slides.size(), n);
      // The two overloads must agree: one joins the slide texts already written, the other writes
      // the snapshot directly.
      EXPECT_EQ(proposal_preview_view(p, written), proposal_preview_view(p, many));
    }
  }
}

}  // namespace
}  // namespace qp::requests
