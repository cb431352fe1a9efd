/*
 * Checks how a graphic frame's table is exported: spans, merge origins, ids, anchors and cell
 * text. Most tests build table markup from small string helpers, open it as a one-slide deck
 * through WalkDeck and compare the exported shapes. Two drive the walk more directly, one with a
 * table model made in memory to reach the merge scan limit, one with a lowered byte limit. Each
 * walk starts from a fresh prepare(), so changed limits have to be set after it, and references
 * into the previous shapes end there.
 */
#include "export/table_walk.h"

#include <gtest/gtest.h>

#include "crdt/map.h"
#include "deck/store/map_access.h"
#include "model/json/stored_shape_texts.h"
#include "deck/store/deck_state.h"
#include "walk_fixture.h"

namespace qp::exporting {
namespace {

using namespace testing;  // NOLINT

// The attributes are pasted straight after the tag name, so a non-empty value must begin with a
// space. Empty text gives a paragraph without runs, not a run with empty text. The text goes in
// unescaped and must already be valid XML.
std::string cell(const std::string& attrs, const std::string& text) {
  return "<a:tc" + attrs + "><a:txBody><a:bodyPr/><a:lstStyle/><a:p>" + (text.empty() ? "" : r(text)) +
         "</a:p></a:txBody><a:tcPr/></a:tc>";
}

// The column count only decides how many gridCol elements are written. Rows are not checked
// against it, so a test can give three cells to a grid of one column.
std::string table(int columns, const std::vector<std::string>& rows) {
  std::string out = "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr/>"
                    "<a:tblGrid>";
  for (int c = 0; c < columns; ++c) out += "<a:gridCol w=\"100\"/>";
  out += "</a:tblGrid>";
  for (const auto& row : rows) out += "<a:tr h=\"10\">" + row + "</a:tr>";
  return out + "</a:tbl></a:graphicData>";
}

// Holds just the fields that the span cases compare, so ids and stories stay out of those
// comparisons.
struct CellView {
  uint32_t gridSpan;
  uint32_t rowSpan;
  bool merged;
  std::optional<CellPosition> origin;
};

// Flattens the table row by row, left to right. Row boundaries are lost, so the expected lists
// must follow the same order.
std::vector<CellView> cells_of(const ExportTable& t) {
  std::vector<CellView> out;
  for (const auto& row : t.rows) {
    for (const auto& c : row.cells) out.push_back({c.gridSpan, c.rowSpan, c.merged, c.mergeOrigin});
  }
  return out;
}

// Vector comparison in EXPECT_EQ finds this by argument-dependent lookup, so it has to stay in the
// same namespace as CellView.
bool operator==(const CellView& a, const CellView& b) {
  return a.gridSpan == b.gridSpan && a.rowSpan == b.rowSpan && a.merged == b.merged && a.origin == b.origin;
}
// GoogleTest calls this for failure messages. A 2x2 origin cell prints as {2,2,0,} and a cell
// merged into it as {1,1,1,0:0}.
void PrintTo(const CellView& c, std::ostream* os) {
  *os << "{" << c.gridSpan << "," << c.rowSpan << "," << c.merged << ",";
  if (c.origin) *os << c.origin->row << ":" << c.origin->column;
  *os << "}";
}

TEST(TableWalk, SpansAndMergeOrigins) {
  struct Case {
    const char* name;
    int columns;
    std::vector<std::string> rows;
    uint32_t exported_columns;
    std::vector<CellView> cells;
  };
  const CellPosition origin{0, 0};
  // Spans are cut to what exists. In a grid of 3, a gridSpan of 5 starting at column 1 becomes 3 -
  // 1 = 2, and a gridSpan of 0 becomes 1. A rowSpan of 3 in a table of two rows becomes 2. A
  // merged cell that no span covers stays merged but has no origin, and a row longer than the grid
  // raises the exported column count to its own length.
  const std::vector<Case> cases = {
      {"2x2 merge",
       2,
       {cell(" gridSpan=\"2\" rowSpan=\"2\"", "A") + cell(" hMerge=\"1\"", ""),
        cell(" vMerge=\"1\"", "") + cell(" hMerge=\"1\" vMerge=\"1\"", "")},
       2,
       {{2, 2, false, {}}, {1, 1, true, origin}, {1, 1, true, origin}, {1, 1, true, origin}}},
      {"gridSpan past the grid and 0",
       3,
       {cell("", "a") + cell(" gridSpan=\"5\"", "b") + cell(" gridSpan=\"0\"", "c")},
       3,
       {{1, 1, false, {}}, {2, 1, false, {}}, {1, 1, false, {}}}},
      {"rowSpan beyond the rows and a merged cell nothing covers",
       2,
       {cell(" rowSpan=\"3\"", "a") + cell(" vMerge=\"1\"", "b"), cell(" vMerge=\"1\"", "") + cell("", "d")},
       2,
       {{1, 2, false, {}}, {1, 1, true, {}}, {1, 1, true, origin}, {1, 1, false, {}}}},
      {"a row longer than the grid",
       1,
       {cell("", "a") + cell("", "b") + cell("", "c")},
       3,
       {{1, 1, false, {}}, {1, 1, false, {}}, {1, 1, false, {}}}},
  };
  for (const Case& c : cases) {
    WalkDeck d;
    ASSERT_TRUE(d.open(frame(5, table(c.columns, c.rows)))) << d.error;
    ASSERT_TRUE(d.walk()) << c.name << ": " << d.error;
    ASSERT_EQ(d.shapes.size(), 1u) << c.name;
    const ExportShape& s = d.shapes[0];
    ASSERT_TRUE(s.table) << c.name;
    // A frame holding a table fills only the table member; object stays empty.
    EXPECT_FALSE(s.object) << c.name;
    EXPECT_EQ(s.table->columns, c.exported_columns) << c.name;
    EXPECT_EQ(cells_of(*s.table), c.cells) << c.name;
    EXPECT_FALSE(d.state.truncated) << c.name;
  }
}

TEST(TableWalk, CellsCarryIdsAnchorsAndStories) {
  WalkDeck d;
  ASSERT_TRUE(d.open(frame(5, table(2, {cell("", "top left") + cell("", ""),
                                        cell("", "x") + "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>y</a:t></a:r>"
                                                        "<a14:m xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\"/>"
                                                        "</a:p></a:txBody></a:tc>"}))))
      << d.error;
  ASSERT_TRUE(d.walk()) << d.error;
  const ExportTable& t = *d.shapes.at(0).table;
  const ExportTableCell& first = t.rows.at(0).cells.at(0);
  // Ids are built by nesting: slide s0, shape h0, row and column r0c0, then story t0 and paragraph
  // p0.
  EXPECT_EQ(first.id, "s0.h0.r0c0");
  ASSERT_TRUE(first.story);
  EXPECT_EQ(first.story->id, "s0.h0.r0c0.t0");
  EXPECT_EQ(range_of(first.anchor), range_of(first.story->anchor));
  EXPECT_EQ(range_of(first.anchor).storyId, "story:" + d.shape_id(0) + ":table:0:0");
  // The anchor covers the cell's whole text, and "top left" has 8 characters.
  EXPECT_EQ(range_of(first.anchor).end, 8u);
  EXPECT_EQ(run_texts(first.story->paragraphs.at(0)), std::vector<std::string>{"t:top left"});
  EXPECT_EQ(first.story->paragraphs.at(0).id, "s0.h0.r0c0.t0.p0");
  // The inline element of cell (1, 1) lands in that cell's runs.
  const ExportTableCell& last = t.rows.at(1).cells.at(1);
  EXPECT_EQ(run_texts(last.story->paragraphs.at(0)), (std::vector<std::string>{"t:y", "u:a14:m"}));
  EXPECT_EQ(d.messages(), std::vector<std::string>{"a14:m in this paragraph is not represented in the export."});
}

TEST(TableWalk, EveryCellReadsItsStoryWhateverTheRecordLists) {
  WalkDeck d;
  ASSERT_TRUE(d.open(frame(5, table(2, {cell("", "a") + cell("", "b")})))) << d.error;
  {
    // The shape record lists only the second cell's story; the save writes both cells' text.
    auto txn = d.deck->doc->transact(deck::local_origin_bytes(d.deck->client_id));
    ASSERT_TRUE(txn);
    auto map = deck::deck_shape_map(*d.deck->doc, d.shape_id(0));
    ASSERT_TRUE(map);
    // Column 1 alone is listed, so a walk that trusted textStories would lose the text of column
    // 0.
    crdt::Any::Array ids{crdt::Any::string(deck::table_cell_story_id(d.shape_id(0), 0, 1))};
    ASSERT_TRUE(crdt::map_set(*txn, *map, "textStories", crdt::Input::value(crdt::Any::array(std::move(ids)))));
  }
  // The transaction has ended with its block, and walk() reads the slide again, so the edited
  // record is what gets exported.
  ASSERT_TRUE(d.walk()) << d.error;
  const auto& cells = d.shapes.at(0).table->rows.at(0).cells;
  ASSERT_EQ(cells.size(), 2u);
  ASSERT_TRUE(cells[0].story);
  EXPECT_EQ(run_texts(cells[0].story->paragraphs.at(0)), std::vector<std::string>{"t:a"});
  ASSERT_TRUE(cells[1].story);
  EXPECT_EQ(run_texts(cells[1].story->paragraphs.at(0)), std::vector<std::string>{"t:b"});
}

TEST(TableWalk, MergeOriginsStopAfterTheScanLimit) {
  WalkDeck d;
  ASSERT_TRUE(d.open(frame(5, table(1, {cell("", "a")})))) << d.error;
  // This walk of a one-cell table only supplies a valid shape record, source and anchor for the
  // context below; the large table is passed in as a payload.
  ASSERT_TRUE(d.walk()) << d.error;
  // 1001 cells spanning two rows, then 1001 merged cells: each merged cell looks at 1001
  // areas, so the 1000th passes a million looks and it and the rest keep no origin.
  constexpr uint32_t kCells = 1001;
  model::Table stored;
  stored.grid.assign(kCells, 100);
  stored.rows.resize(2);
  for (uint32_t j = 0; j < kCells; ++j) {
    model::TableCell top;
    top.rowSpan = 2;
    stored.rows[0].cells.push_back(top);
    model::TableCell below;
    below.merged = true;
    stored.rows[1].cells.push_back(below);
  }
  auto payload = model::graphic_stored_json(model::GraphicFrameData{stored});
  ASSERT_TRUE(payload);
  ExportTable out;
  TableWalkContext ctx;
  ctx.table = &out;
  ctx.state = &d.state;
  // The context keeps pointers into this record, so it must outlive the walk call.
  auto record = deck::deck_read_shape_record(*d.state.deck, d.shape_id(0), nullptr);
  ASSERT_TRUE(record);
  ctx.shape = &record->snapshot;
  ctx.storyIds = &record->storyIds;
  ctx.shapeId = "s0.h0";
  ctx.source = &d.source;
  ctx.shapeAnchor = d.shapes.at(0).anchor;
  // Diagnostics from the first walk stay in the state, so the new one is counted relative to them.
  const size_t held = d.state.diagnostics.size();
  ASSERT_TRUE(structured_walk_table(ctx, *payload));
  ASSERT_EQ(out.rows.size(), 2u);
  const auto& merged = out.rows[1].cells;
  // Index 998 is the 999th merged cell, and 999 * 1001 = 999,999 looks is still within a million.
  // The next cell brings the total to 1,001,000.
  EXPECT_EQ(merged[998].mergeOrigin, (CellPosition{0, 998}));
  EXPECT_FALSE(merged[999].mergeOrigin);
  EXPECT_FALSE(merged[1000].mergeOrigin);
  // Two cells lose their origin, yet the notice is pushed once for the table.
  ASSERT_EQ(d.state.diagnostics.size(), held + 1);
  EXPECT_EQ(d.state.diagnostics.back().message,
            "The table has too many merged cells to resolve; some merge origins are left out.");
  EXPECT_EQ(d.state.diagnostics.back().anchor, ctx.shapeAnchor);
}

TEST(TableWalk, ARowThatDoesNotFitEndsTheTableQuietly) {
  WalkDeck d;
  std::vector<std::string> rows;
  // The first column is one cell spanning all six rows, so wherever the table is cut, the cut
  // falls inside that span.
  for (int i = 0; i < 6; ++i) rows.push_back(cell(i == 0 ? " rowSpan=\"6\"" : " vMerge=\"1\"", "row") + cell("", "cell"));
  ASSERT_TRUE(d.open(frame(5, table(2, rows)))) << d.error;
  ASSERT_TRUE(d.walk()) << d.error;
  const uint64_t full = d.state.bytesUsed;
  // Copied by value because prepare() clears the shapes that a reference would point into.
  const ExportTable whole = *d.shapes.at(0).table;
  size_t whole_cells = 0;
  for (const auto& row : whole.rows) whole_cells += row.cells.size();
  for (uint64_t cut : {500u, 1000u}) {
    ASSERT_TRUE(d.prepare());
    // Has to follow prepare(), which resets the limit. The walk is then called directly, since
    // walk() would prepare again and discard this value.
    d.state.byteLimit = full - cut;
    // Running out of bytes is not an error: the call still succeeds, and only the truncated flag
    // tells that rows are gone.
    ASSERT_TRUE(structured_walk_shapes(d.state, d.shapes, d.header.shapeIds, 0, d.source, d.scope)) << cut;
    EXPECT_TRUE(d.state.truncated) << cut;
    EXPECT_LE(d.state.bytesUsed, d.state.byteLimit) << cut;
    const ExportTable& part = *d.shapes.at(0).table;
    size_t cells = 0;
    for (const auto& row : part.rows) cells += row.cells.size();
    EXPECT_LT(cells, whole_cells) << cut;
    ASSERT_FALSE(part.rows.empty()) << cut;
    // The first cell's span is cut to the rows that made it.
    const size_t admitted = part.rows.size();
    EXPECT_EQ(part.rows[0].cells.at(0).rowSpan, std::min<size_t>(6, admitted)) << cut;
    // The column count does not shrink with the rows that were dropped.
    EXPECT_EQ(part.columns, whole.columns);
  }
}

}  // namespace
}  // namespace qp::exporting
