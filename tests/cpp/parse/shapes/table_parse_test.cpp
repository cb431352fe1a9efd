/*
 * Table markup is parsed into the model and checked for its grid, properties, rows, cells and cell
 * text. Most tests go through parse_table, which calls the table parser directly. The budget test
 * enters through the graphic frame instead, to show that a limit hit in cell text comes back out
 * as the frame's error. The last test feeds parsed rows to the check for plain rows.
 */
#include "parse/shapes/table_parse.h"

#include <gtest/gtest.h>

#include "parse/shapes/graphic_frame_parse.h"
#include "shape_fixture.h"
#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using testing::BudgetFixture;
using testing::fragment;

// A failed parse is recorded and yields an empty table, so tests that index into rows should
// assert the size first.
model::Table parse_table(const std::string& tbl) {
  BudgetFixture f;
  xml::XmlElement e = fragment(tbl);
  auto r = drawing_parse_table(e, "s.xml", f.budget);
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : model::Table{};
}

TEST(TableParse, GridPropertiesAndRows) {
  model::Table t = parse_table(R"(<a:tbl><a:tblPr firstRow="1" bandRow="true" lastCol="yes">
        <a:tableStyleId>{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId></a:tblPr>
      <a:tblGrid><a:gridCol w="1000"/><a:gridCol w="0"/><a:gridCol w="abc"/></a:tblGrid>
      <a:tr h="370840"><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>A1</a:t></a:r></a:p></a:txBody></a:tc>
        <a:tc/><a:extLst/></a:tr>
      <a:extLst/><a:tr h="-5"/></a:tbl>)");
  // A zero or unreadable width still keeps its column as 0, so later columns do not shift.
  EXPECT_EQ(t.grid, (std::vector<int64_t>{1000, 0, 0}));
  EXPECT_TRUE(t.properties.firstRow);
  EXPECT_TRUE(t.properties.bandRow);
  // "1" and "true" switch a flag on; "yes" does not.
  EXPECT_FALSE(t.properties.lastCol);
  EXPECT_EQ(t.properties.styleId, "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}");
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[0].height, 370840);
  ASSERT_EQ(t.rows[0].cells.size(), 2u);
  EXPECT_EQ(t.rows[0].cells[0].text.paragraphs[0].runs[0].text, "A1");
  EXPECT_EQ(t.rows[0].cells[1].text, model::TextBody{});  // no txBody: the empty body
  // A negative height becomes 0. The extension lists in the row and between the rows add neither a
  // cell nor a row.
  EXPECT_EQ(t.rows[1].height, 0);

  // An empty style element counts as no style, not as an empty id.
  EXPECT_EQ(parse_table("<a:tbl><a:tblPr><a:tableStyleId/></a:tblPr></a:tbl>").properties.styleId, std::nullopt);
  EXPECT_EQ(parse_table("<a:tbl/>").properties, model::TableProperties{});
}

TEST(TableParse, SpansMergesMarginsFillsBorders) {
  model::Table t = parse_table(R"(<a:tbl><a:tr>
      <a:tc gridSpan="2"><a:txBody><a:bodyPr lIns="91440" anchor="b"/><a:p/></a:txBody>
        <a:tcPr marL="0" anchor="ctr" marT="x"><a:lnL><a:noFill/></a:lnL>
          <a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:tcPr></a:tc>
      <a:tc hMerge="1"/>
      <a:tc vMerge="true" gridSpan="0"><a:tcPr><a:noFill/></a:tcPr></a:tc>
      <a:tc rowSpan="3"/></a:tr></a:tbl>)");
  const auto& cells = t.rows.at(0).cells;
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].gridSpan, 2u);
  EXPECT_FALSE(cells[0].merged);
  // Cell properties win over the text body's own: marL 0 replaces the inset of 91440 and "ctr"
  // replaces "b". The unreadable marT leaves the top inset unset.
  EXPECT_EQ(cells[0].text.insetLeft, 0);
  EXPECT_EQ(cells[0].text.insetTop, std::nullopt);
  EXPECT_EQ(cells[0].text.anchor, "ctr");
  EXPECT_EQ(cells[0].fill->type.text(), "solid");
  // A border drawn with no fill is present but empty, while a border without an element is absent.
  // Code that treats the two alike would lose the difference between a line switched off and one
  // left unset.
  EXPECT_EQ(cells[0].borders.left, model::ShapeOutline{});
  EXPECT_EQ(cells[0].borders.top, std::nullopt);
  EXPECT_TRUE(cells[1].merged);
  EXPECT_TRUE(cells[2].merged);
  // A span of 0 is raised to 1, the same value a missing span gets.
  EXPECT_EQ(cells[2].gridSpan, 1u);
  EXPECT_EQ(cells[2].rowSpan, 1u);
  EXPECT_EQ(cells[2].fill->type.text(), "none");
  EXPECT_EQ(cells[3].rowSpan, 3u);
}

TEST(TableParse, CellTextCountsAgainstTheBudget) {
  BudgetFixture f;
  // The limit is lowered before parsing begins; the cell's two runs then exceed it by one.
  f.limits.max_runs = 1;
  xml::XmlElement e = fragment(R"(<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tr>
      <a:tc><a:txBody><a:p><a:r/><a:r/></a:p></a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic>
      </p:graphicFrame>)");
  auto r = drawing_parse_graphic_frame(e, {}, "ppt/slides/slide4.xml", f.budget);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "PPTX resource limit runs exceeded in ppt/slides/slide4.xml");
}

// A row is plain when its height is 0 or missing and no cell has a fill, a border, a span or a
// merge. Even a border with no fill makes it not plain, whereas a cell margin does not.
TEST(TableParse, PlainRows) {
  struct Case {
    const char* row;
    bool plain;
  } cases[] = {
      {"<a:tr/>", true},
      {R"(<a:tr h="0"><a:tc><a:txBody><a:p><a:r><a:t>x</a:t></a:r></a:p></a:txBody></a:tc><a:tc/></a:tr>)", true},
      {R"(<a:tr h="1"><a:tc/></a:tr>)", false},
      {R"(<a:tr><a:tc><a:tcPr><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:tcPr></a:tc></a:tr>)", false},
      {R"(<a:tr><a:tc><a:tcPr><a:lnB><a:noFill/></a:lnB></a:tcPr></a:tc></a:tr>)", false},
      {R"(<a:tr><a:tc gridSpan="2"/></a:tr>)", false},
      {R"(<a:tr><a:tc vMerge="1"/></a:tr>)", false},
      // Properties of the text itself do not count.
      {R"(<a:tr><a:tc><a:txBody><a:bodyPr lIns="5" anchor="ctr"/><a:lstStyle><a:lvl1pPr/></a:lstStyle></a:txBody>
           <a:tcPr marL="0"/></a:tc></a:tr>)", true},
  };
  for (const auto& c : cases) {
    model::Table t = parse_table(std::string("<a:tbl>") + c.row + "</a:tbl>");
    ASSERT_EQ(t.rows.size(), 1u) << c.row;
    EXPECT_EQ(table_row_is_plain(t.rows[0]), c.plain) << c.row;
  }
}

}  // namespace
}  // namespace qp::parse
