/*
 * Checks how a table style, the table's switches and a cell's position combine into one resolved
 * cell style. Style parts are layered from the whole table through bands to the edge rows and
 * columns, with later parts overriding the fields they set. The helpers tag each part with a fill
 * name or each border with a distinct width, so one value in the result reveals its source. A
 * position is written as row, column, row count, column count, with row and column counted from
 * zero.
 */
#include "style/table_cell_format.h"

#include <gtest/gtest.h>

#include <string>

namespace qp::style {
namespace {

// A style part whose fill colour names the part, so a result shows which part won.
model::TableStylePart part_named(const std::string& name) {
  model::TableStylePart p;
  model::ColorValue color;
  color.rgb = name;
  p.cell.fill = model::ShapeFill{model::FillType::Solid, color, std::nullopt};
  return p;
}

// Walks three optional levels and gives "-" when one is missing, so a cell without a fill fails
// with readable text instead of dereferencing nothing.
std::string fill_name(const ResolvedTableCellStyle& r) {
  return r.fill && r.fill->color && r.fill->color->rgb ? *r.fill->color->rgb : "-";
}

model::TableCellBorder line_of(double width) {
  model::ShapeOutline o;
  o.width = width;
  return model::TableCellBorder{o};
}

// Returns -1 for a missing side or width, a value that none of the test borders use.
double width_of(const std::optional<model::ShapeOutline>& side) {
  return side && side->width ? *side->width : -1;
}

// Each part set here has a fill, so they all compete and only precedence decides the outcome.
model::TableStyle named_parts() {
  model::TableStyle s;
  s.wholeTable = part_named("whole");
  s.band1Row = part_named("band1");
  s.band2Row = part_named("band2");
  s.firstRow = part_named("first");
  s.lastRow = part_named("last");
  s.firstColumn = part_named("firstCol");
  s.lastColumn = part_named("lastCol");
  return s;
}

model::TableProperties flags(bool first_row, bool last_row, bool band_row, bool first_col = false,
                             bool last_col = false) {
  model::TableProperties f;
  f.firstRow = first_row;
  f.lastRow = last_row;
  f.bandRow = band_row;
  f.firstCol = first_col;
  f.lastCol = last_col;
  return f;
}

// Banding counts body rows only: with a first row switched on, row 1 becomes band1, while without
// it row 0 does. If a single row is both first and last, the last-row part wins.
TEST(TableCellFormat, WhichPartWinsPerRow) {
  const model::TableStyle style = named_parts();
  struct Case {
    const char* what;
    model::TableProperties flags;
    uint32_t rows;
    std::vector<std::string> expected;  // fill of column 1 for each row
  } cases[] = {
      {"first row and bands", flags(true, false, true), 3, {"first", "band1", "band2"}},
      {"bands only", flags(false, false, true), 3, {"band1", "band2", "band1"}},
      {"first, last and bands", flags(true, true, true), 4, {"first", "band1", "band2", "last"}},
      {"one row, first and last", flags(true, true, false), 1, {"last"}},
      {"two rows, no body row", flags(true, true, true), 2, {"first", "last"}},
      {"nothing switched on", flags(false, false, false), 2, {"whole", "whole"}},
  };
  for (const Case& c : cases) {
    for (uint32_t row = 0; row < c.rows; ++row) {
      // Column 1 of 3 is neither first nor last, so column parts cannot interfere with the row
      // result.
      auto r = table_style_resolve_cell(style, c.flags, {row, 1, c.rows, 3});
      EXPECT_EQ(fill_name(r), c.expected[row]) << c.what << " row " << row;
    }
  }
  model::TableProperties band_col;
  band_col.bandCol = true;
  // Switching on column bands alone leaves this style's fill with the whole-table part.
  EXPECT_EQ(fill_name(table_style_resolve_cell(style, band_col, {1, 1, 3, 3})), "whole");
}

// Rows beat columns: cell 0,0 belongs to both the first row and the first column and shows
// "first". One row down only the column applies, and it outranks the band or whole-table fill.
TEST(TableCellFormat, CornerTakesFirstRowOverFirstColumn) {
  const model::TableStyle style = named_parts();
  auto corner = table_style_resolve_cell(style, flags(true, false, true, true), {0, 0, 3, 3});
  EXPECT_EQ(fill_name(corner), "first");
  auto left = table_style_resolve_cell(style, flags(true, false, true, true), {1, 0, 3, 3});
  EXPECT_EQ(fill_name(left), "firstCol");
  auto right = table_style_resolve_cell(style, flags(false, false, false, false, true), {1, 2, 3, 3});
  EXPECT_EQ(fill_name(right), "lastCol");
}

TEST(TableCellFormat, EdgesChooseOuterOrInsideBorders) {
  model::TableStyle style;
  style.wholeTable.emplace();
  // All six widths differ, so each resolved side can be traced to one source border.
  auto& b = style.wholeTable->cell.borders;
  b.left = line_of(1);
  b.right = line_of(2);
  b.top = line_of(3);
  b.bottom = line_of(4);
  b.insideVertical = line_of(5);
  b.insideHorizontal = line_of(6);
  // A centre cell touches no table edge, so left and right both use insideVertical (5) and top and
  // bottom use insideHorizontal (6).
  auto middle = table_style_resolve_cell(style, {}, {1, 1, 3, 3});
  EXPECT_EQ(width_of(middle.left), 5);
  EXPECT_EQ(width_of(middle.right), 5);
  EXPECT_EQ(width_of(middle.top), 6);
  EXPECT_EQ(width_of(middle.bottom), 6);
  // The corner mixes both kinds: its left and top lie on the table's edge and take 1 and 3, while
  // right and bottom face neighbours and take 5 and 6.
  auto top_left = table_style_resolve_cell(style, {}, {0, 0, 3, 3});
  EXPECT_EQ(width_of(top_left.left), 1);
  EXPECT_EQ(width_of(top_left.top), 3);
  EXPECT_EQ(width_of(top_left.right), 5);
  EXPECT_EQ(width_of(top_left.bottom), 6);

  style.band1Row.emplace();
  style.band1Row->cell.borders.top = line_of(7);
  style.band1Row->cell.borders.bottom = line_of(8);
  style.band1Row->cell.borders.insideVertical = line_of(9);
  style.band1Row->cell.borders.insideHorizontal = line_of(10);
  // A band row is a region of its own, one row high. Its top and bottom are therefore outer edges
  // (7 and 8) and insideHorizontal (10) is not used. Column 1 is still interior, so both vertical
  // sides take 9.
  auto banded = table_style_resolve_cell(style, flags(false, false, true), {0, 1, 3, 3});
  EXPECT_EQ(width_of(banded.top), 7);
  EXPECT_EQ(width_of(banded.bottom), 8);
  EXPECT_EQ(width_of(banded.left), 9);
  EXPECT_EQ(width_of(banded.right), 9);
}

TEST(TableCellFormat, NoneBorderClearsAndMissingBorderKeeps) {
  model::TableStyle style;
  style.wholeTable.emplace();
  style.wholeTable->cell.borders.bottom = line_of(1);
  style.wholeTable->cell.borders.insideHorizontal = line_of(1);
  // The first-row part exists but sets no border, which must leave the whole-table line in place.
  style.firstRow.emplace();
  auto kept = table_style_resolve_cell(style, flags(true, false, false), {0, 0, 2, 1});
  EXPECT_EQ(width_of(kept.bottom), 1);
  // An explicit None is not the same as an unset border: it removes the line inherited from the
  // whole table.
  style.firstRow->cell.borders.bottom = model::TableCellBorder{model::TableCellBorder::None{}};
  auto cleared = table_style_resolve_cell(style, flags(true, false, false), {0, 0, 2, 1});
  EXPECT_FALSE(cleared.bottom.has_value());
}

TEST(TableCellFormat, TextSwitchesMergeFieldByField) {
  model::TableStyle style;
  style.wholeTable.emplace();
  style.wholeTable->text.bold = true;
  style.firstRow.emplace();
  style.firstRow->text.italic = true;
  // The single cell takes bold from the whole table and italic from the first row. A merge that
  // replaced the text settings as a block would lose bold.
  auto r = table_style_resolve_cell(style, flags(true, false, false), {0, 0, 1, 1});
  EXPECT_EQ(r.bold, true);
  EXPECT_EQ(r.italic, true);
  // A style without parts resolves to an empty result, even with the row switches on and zero rows
  // and columns.
  EXPECT_EQ(table_style_resolve_cell(model::TableStyle{}, flags(true, true, true), {0, 0, 0, 0}),
            ResolvedTableCellStyle{});
}

}  // namespace
}  // namespace qp::style
