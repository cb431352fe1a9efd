/*
 * Checks the JSON of graphic frames, whose payload is a table, a chart, a diagram or an unknown
 * kind, told apart by a type member. The table part covers the two ways to write rows: plain
 * arrays of text bodies when each row of the table holds nothing but text, or full records with
 * heights and cells otherwise. Small builders make the values, and texts that depend on a text
 * body take it from compact, so the tests do not fix the form of the body itself. Frame errors,
 * row errors and cell errors are tested at their own levels, because reading a row inside a table
 * hides the more exact message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_test_util.h"
#include "model/json/shape_json.h"

namespace qp::model {
namespace {

using testing::content_error;
using testing::expect_refused;
using testing::expect_written;
using testing::read_both;
using testing::text_error;

// Wraps a chart reference in the variant; both arguments are taken by value and moved in.
GraphicFrameData chart(std::string rid, std::optional<std::string> path) {
  return GraphicFrameData{GraphicFrameData::ChartRef{std::move(rid), std::move(path)}};
}

// Makes a cell with one paragraph and one run. Everything else keeps its default, so a row of such
// cells counts as text-only.
TableCell cell(std::string word) {
  TableCell c;
  TextParagraph p;
  TextRun r;
  r.text = std::move(word);
  p.runs.push_back(r);
  c.text.paragraphs.push_back(p);
  return c;
}

TEST(GraphicFrameDataJson, WritesEachVariantWithItsNullsAndOmissions) {
  // An absent partPath is written as null, while a diagram without drawingPartPath leaves the key
  // out.
  expect_written(chart("rId2", std::nullopt), R"({"type":"chart","relationshipId":"rId2","partPath":null})");
  expect_written(chart("rId2", "/ppt/charts/chart1.xml"),
                 R"({"type":"chart","relationshipId":"rId2","partPath":"/ppt/charts/chart1.xml"})");
  expect_written(GraphicFrameData{GraphicFrameData::DiagramRef{}},
                 R"({"type":"diagram","relationshipIds":[]})");
  expect_written(GraphicFrameData{GraphicFrameData::DiagramRef{{"rId1", "rId2"}, "/d.xml"}},
                 R"({"type":"diagram","relationshipIds":["rId1","rId2"],"drawingPartPath":"/d.xml"})");
  // The two optional members of this variant differ: uri is written as null, picture is left out.
  expect_written(GraphicFrameData{GraphicFrameData::Unknown{}}, R"({"type":"unknown","uri":null})");
  // Rows are written even when empty; an empty grid and default properties are not.
  expect_written(GraphicFrameData{Table{}}, R"({"type":"table","rows":[]})");

  // The common members, such as id and name, are written straight into the picture object and not
  // under a key of their own. Its absent members appear as null, and its crop is written even with
  // four zeros, which a picture fill would leave out.
  Picture fallback;
  fallback.common.id = 3;
  fallback.common.name = "p";
  fallback.common.description = "alt";
  const GraphicFrameData unknown{GraphicFrameData::Unknown{"urn:x", fallback}};
  const std::string text =
      R"({"type":"unknown","uri":"urn:x","picture":{"id":3,"name":"p","description":"alt",)"
      R"("hidden":false,"placeholder":null,"transform":{"x":0,"y":0,"width":0,"height":0,)"
      R"("rotationDeg":0.0,"flipH":false,"flipV":false,"childX":null,"childY":null,)"
      R"("childWidth":null,"childHeight":null},"relationshipId":null,"mediaPartPath":null,)"
      R"("crop":{"left":0,"top":0,"right":0,"bottom":0},"fill":null,"outline":null}})";
  expect_written(unknown, text);
  EXPECT_EQ(read_both<GraphicFrameData>(text), unknown);
}

TEST(GraphicFrameDataJson, ReadsEveryAcceptedForm) {
  struct Case {
    const char* text;
    GraphicFrameData expected;
  };
  // A table may lack its rows on reading, although writing puts them there. In the array form the
  // optional partPath needs a null in its place.
  const std::vector<Case> cases = {
      {R"({"relationshipId":"rId2","type":"chart"})", chart("rId2", std::nullopt)},
      {R"({"type":"chart","relationshipId":"r","partPath":null,"extra":[{}]})", chart("r", std::nullopt)},
      {R"(["chart","r",null])", chart("r", std::nullopt)},
      {R"(["diagram",["a"],"/d"])", GraphicFrameData{GraphicFrameData::DiagramRef{{"a"}, "/d"}}},
      {R"({"type":"unknown"})", GraphicFrameData{GraphicFrameData::Unknown{}}},
      {R"({"type":"unknown","uri":null,"picture":null})", GraphicFrameData{GraphicFrameData::Unknown{}}},
      {R"({"type":"table"})", GraphicFrameData{Table{}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_both<GraphicFrameData>(c.text), c.expected) << c.text;

  // In the array form a table's members follow the tag as grid, properties, rows. The properties
  // object names only bandRow, so the other flags keep their default, false.
  Table t;
  t.grid = {914400};
  t.properties.bandRow = true;
  EXPECT_EQ(read_both<GraphicFrameData>(R"(["table",[914400],{"bandRow":true},[]])"),
            GraphicFrameData{t});
}

TEST(GraphicFrameDataJson, RefusesWithExactMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Both {} and [] are refused for the missing tag, before a variant is chosen. Array lengths
  // leave the tag out, so "chart" with one string is length 1 against 2, and "diagram" alone is
  // length 0.
  const std::vector<Case> cases = {
      {"{}", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"({"type":"chart","type":"chart"})", "duplicate field `type`"},
      {R"({"type":"chart"})", "missing field `relationshipId`"},
      {R"({"type":"diagram"})", "missing field `relationshipIds`"},
      {R"({"type":"chart","relationshipId":"a","partPath":"b","partPath":"c"})",
       "duplicate field `partPath`"},
      {R"({"type":"Chart"})", "unknown variant `Chart`, expected one of `table`, `chart`, `diagram`, `unknown`"},
      {R"(["chart","rId1"])",
       "invalid length 1, expected struct variant GraphicFrameData::Chart with 2 elements"},
      {R"(["diagram"])",
       "invalid length 0, expected struct variant GraphicFrameData::Diagram with 2 elements"},
      {R"(["unknown",null])",
       "invalid length 1, expected struct variant GraphicFrameData::Unknown with 2 elements"},
      {R"({"type":"diagram","relationshipIds":[1]})", "invalid type: integer `1`, expected a string"},
      {R"("chart")", "invalid type: string \"chart\", expected internally tagged enum GraphicFrameData"},
      {R"({"type":"table","grid":[1.5]})", "invalid type: floating point `1.5`, expected i64"},
  };
  for (const auto& c : cases) expect_refused<GraphicFrameData>(c.text, c.message);
  // Extra elements after the tag are counted without it, in either reader.
  expect_refused<GraphicFrameData>(R"(["chart","a",null,1])",
                                   "invalid length 3, expected 2 elements in sequence");
}

TEST(GraphicFrameDataJson, TagIndexOnlyInsideABufferedNode) {
  // Inside a node the payload is buffered; as a stored text it is read straight from text.
  EXPECT_EQ(content_error<GraphicFrameData>(R"({"type":1,"relationshipId":"r"})"), "");
  // Read from text, the tag has to be a name, so the index that works in a buffered value is
  // refused.
  EXPECT_EQ(text_error<GraphicFrameData>(R"({"type":1,"relationshipId":"r"})"),
            "invalid type: integer `1`, expected variant identifier");
  // The four kinds have the indexes 0 to 3 in the order table, chart, diagram, unknown, so 4 is
  // the first outside.
  EXPECT_EQ(content_error<GraphicFrameData>(R"({"type":4})"),
            "invalid value: integer `4`, expected variant index 0 <= i < 4");
}

TEST(TableJson, TextOnlyRowsAreWrittenAsArraysOfBodies) {
  Table t;
  t.rows.resize(2);
  // Neither row sets a height, and the cells carry only text, so the short form applies. The
  // second row has no cells and becomes an empty array.
  t.rows[0].cells = {cell("a"), cell("b")};
  t.rows[1].cells = {};
  const std::string body_a = testing::compact(cell("a").text);
  const std::string body_b = testing::compact(cell("b").text);
  const std::string text_only =
      R"({"type":"table","rows":[[)" + body_a + "," + body_b + R"(],[]]})";
  expect_written(GraphicFrameData{t}, text_only);
  EXPECT_EQ(read_both<GraphicFrameData>(text_only), GraphicFrameData{t});

  // Any one non-plain row switches every row of the table to the full form.
  struct Change {
    const char* what;
    void (*apply)(Table&);
  };
  // Each entry changes a single value in one row. The fill of type none and the empty outline
  // matter most: being present is enough to need the full form, even if they hold no details. The
  // lambdas capture nothing, which lets them convert to the plain function pointer in Change.
  const std::vector<Change> changes = {
      {"height", [](Table& x) { x.rows[1].height = 5; }},
      {"span", [](Table& x) { x.rows[0].cells[1].gridSpan = 2; }},
      {"row span", [](Table& x) { x.rows[0].cells[1].rowSpan = 3; }},
      {"merge", [](Table& x) { x.rows[0].cells[0].merged = true; }},
      {"fill", [](Table& x) { x.rows[0].cells[0].fill = ShapeFill{FillType::None, {}, {}}; }},
      {"border", [](Table& x) { x.rows[0].cells[0].borders.bottom = ShapeOutline{}; }},
  };
  for (const auto& change : changes) {
    // A fresh copy for each entry keeps one change from hiding the effect of the next.
    Table changed = t;
    change.apply(changed);
    const std::string written = testing::compact(GraphicFrameData{changed});
    // The two searches look for the first and the second row as records. Both must match although
    // only one row was changed; the height entry, for example, touches row 1 and still turns row 0
    // into a record.
    EXPECT_NE(written.find(R"("rows":[{"height":)"), std::string::npos) << change.what;
    EXPECT_NE(written.find(R"(,{"height":)"), std::string::npos) << change.what;
    // Reading back shows that the changed value is kept in the full form, whichever row it sits
    // in.
    EXPECT_EQ(read_both<GraphicFrameData>(written), GraphicFrameData{changed}) << change.what;
  }
}

TEST(TableJson, CellsAndPropertiesWriteOnlyWhatDiffersFromTheirDefaults) {
  Table t;
  t.grid = {100, 200};
  // One flag that is set makes the table write all six property flags, the false ones included.
  t.properties.bandRow = true;
  TableRow row;
  row.height = 370840;
  TableCell c = cell("x");
  // Of the two spans only gridSpan is changed, so rowSpan does not appear in the expected text.
  c.gridSpan = 2;
  c.merged = true;
  c.fill = ShapeFill{FillType::Solid, ColorValue{}, {}};
  // An empty outline is still a present border and is written as {}; the two sides that are not
  // set get no key.
  c.borders.left = ShapeOutline{};
  c.borders.bottom = ShapeOutline{};
  c.borders.bottom->width = 12700;
  // The second cell is all defaults and writes only its text, which has no default on reading and
  // so cannot be left out.
  row.cells = {c, TableCell{}};
  t.rows = {row};
  const std::string body_x = testing::compact(cell("x").text);
  const std::string body_empty = testing::compact(TextBody{});
  const std::string expected =
      R"({"type":"table","grid":[100,200],"properties":{"firstRow":false,"lastRow":false,)"
      R"("firstCol":false,"lastCol":false,"bandRow":true,"bandCol":false},"rows":[{"height":370840,)"
      R"("cells":[{"text":)" + body_x +
      R"(,"gridSpan":2,"merged":true,"fill":{"type":"solid","color":{}},)"
      R"("borders":{"left":{},"bottom":{"width":12700.0}}},{"text":)" + body_empty + "}]}]}";
  expect_written(GraphicFrameData{t}, expected);
  EXPECT_EQ(read_both<GraphicFrameData>(expected), GraphicFrameData{t});
}

TEST(TableJson, RowAndCellReadersFollowTheirRules) {
  const std::string body = testing::compact(TextBody{});
  // Puts the given row texts into a table frame, so each case below passes through the frame and
  // the table before it reaches a row.
  auto rows = [](const std::string& inner) { return R"({"type":"table","rows":[)" + inner + "]}"; };

  // A row [] is a text-only row without cells; [0,[]] a full one; mixed forms read.
  auto read = read_both<GraphicFrameData>(rows("[],[0,[]],{\"cells\":[]},[" + body + "]"));
  const auto& t = std::get<Table>(read.value);
  // The size is asserted first, because the lines below index into the rows. The reference t
  // points into read, which must stay alive for as long as t is used.
  ASSERT_EQ(t.rows.size(), 4u);
  EXPECT_TRUE(t.rows[0].cells.empty());
  // A body directly inside the row array makes one cell, since this is the text-only form.
  EXPECT_EQ(t.rows[3].cells.size(), 1u);

  // Defaults accepted on reading, never written.
  const std::string cell_defaults =
      R"({"cells":[{"text":)" + body + R"(,"merged":false,"fill":null,"borders":{}}],"height":-5})";
  // The written forms leave out merged, fill and borders at these values, but reading accepts them
  // and gives a cell equal to a default one. The height may follow the cells and may be negative.
  const auto defaults = read_both<GraphicFrameData>(rows(cell_defaults));
  const auto& d = std::get<Table>(defaults.value);
  EXPECT_EQ(d.rows[0].height, -5);
  EXPECT_EQ(d.rows[0].cells[0], TableCell{});

  struct Case {
    std::string inner;
    const char* message;
  };
  // A row is tried against its possible forms, and if none fits, the message names only the enum
  // Row and not the member at fault. The array [0] fits neither form: 0 is not a text body, and a
  // full row also needs its cells.
  const std::vector<Case> cases = {
      {"[0]", "data did not match any variant of untagged enum Row"},
      {R"({"height":0})", "data did not match any variant of untagged enum Row"},
      {"5", "data did not match any variant of untagged enum Row"},
  };
  for (const auto& c : cases) expect_refused<GraphicFrameData>(rows(c.inner), c.message);
  expect_refused<GraphicFrameData>(R"({"type":"table","rows":{}})",
                                   "invalid type: map, expected a sequence");
  expect_refused<GraphicFrameData>(R"({"type":"table","properties":{"firstRow":null}})",
                                   "invalid type: null, expected a boolean");
  // Grid, properties and rows make three elements after the tag, so the extra one gives 4.
  expect_refused<GraphicFrameData>(R"(["table",[],[],[],1])",
                                   "invalid length 4, expected 3 elements in sequence");
}

TEST(TableJson, CellAndRowRecordsGiveTheirOwnMessages) {
  // Reading TableCell and TableRow directly, without the table around them, gives the detailed
  // messages that the Row enum replaces.
  const std::string body = testing::compact(TextBody{});
  struct Case {
    std::string text;
    const char* message;
  };
  // An empty array fails at position 0, because the text has no default. Borders may be missing
  // but not null, whereas null is accepted as an absent fill, so the repeated fill fails as a
  // duplicate and not for its value.
  const std::vector<Case> cells = {
      {"{}", "missing field `text`"},
      {"[]", "invalid length 0, expected struct TableCell with 6 elements"},
      {R"({"text":)" + body + R"(,"borders":null})",
       "invalid type: null, expected struct TableCellBorders"},
      {R"({"text":)" + body + R"(,"gridSpan":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"text":)" + body + R"(,"fill":null,"fill":null})", "duplicate field `fill`"},
      {"1", "invalid type: integer `1`, expected struct TableCell"},
  };
  for (const auto& c : cells) expect_refused<TableCell>(c.text, c.message);
  EXPECT_EQ(content_error<TableCell>("[" + body + ",1,1,false,null,{},7]"),
            "invalid length 7, expected 6 elements in sequence");
  // The borders of a cell have four places, one for each side, so a fifth null is refused even
  // though it sets nothing.
  EXPECT_EQ(content_error<CellBorders>("[null,null,null,null,null]"),
            "invalid length 5, expected 4 elements in sequence");

  // The height has a default and the cells do not, so both [] and [0] fail at position 1. As a row
  // inside a table [] is accepted, because there it can be the text-only form.
  const std::vector<Case> rows = {
      {"{}", "missing field `cells`"},
      {"[]", "invalid length 1, expected struct TableRow with 2 elements"},
      {"[0]", "invalid length 1, expected struct TableRow with 2 elements"},
      {R"({"height":1.5,"cells":[]})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"cells":[],"cells":[]})", "duplicate field `cells`"},
  };
  for (const auto& c : rows) expect_refused<TableRow>(c.text, c.message);
  // Height and cells are both valid here, and only the third element is too many.
  EXPECT_EQ(content_error<TableRow>("[0,[],1]"), "invalid length 3, expected 2 elements in sequence");
}

}  // namespace
}  // namespace qp::model
