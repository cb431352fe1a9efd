/*
 * Computes a table cell's format by laying style parts over one another, later parts winning where
 * they set something. Each part is applied with flags saying which cell sides lie on the edge of
 * its region, and these choose between outer and inside borders. Text, fill and borders are merged
 * into one accumulating result.
 */
#include "style/table_cell_format.h"

namespace qp::style {

void table_style_merge_border(std::optional<model::ShapeOutline>& side,
                              const std::optional<model::TableCellBorder>& border) {
  if (!border) return;
  if (const model::ShapeOutline* line = border->line()) {
    side = *line;
  } else {
    side.reset();
  }
}

void table_style_merge_part(ResolvedTableCellStyle& format, const model::TableStylePart& part,
                            TableEdges edges) {
  // An absent fill leaves the earlier part's fill in place.
  if (part.cell.fill) format.fill = part.cell.fill;
  const model::TableCellBorders& b = part.cell.borders;
  // In a three-column region, column 0 takes the part's left border on its left and insideVertical
  // on its right; column 1 takes insideVertical on both sides.
  table_style_merge_border(format.left, edges.left ? b.left : b.insideVertical);
  table_style_merge_border(format.right, edges.right ? b.right : b.insideVertical);
  table_style_merge_border(format.top, edges.top ? b.top : b.insideHorizontal);
  table_style_merge_border(format.bottom, edges.bottom ? b.bottom : b.insideHorizontal);
}

void table_style_apply_part(ResolvedTableCellStyle& format,
                            const std::optional<model::TableStylePart>& part, TableEdges edges) {
  if (!part) return;
  if (part->text.bold) format.bold = part->text.bold;
  if (part->text.italic) format.italic = part->text.italic;
  if (part->text.color) format.color = part->text.color;
  table_style_merge_part(format, *part, edges);
}

ResolvedTableCellStyle table_style_resolve_cell(const model::TableStyle& style,
                                                const model::TableProperties& flags,
                                                const TableCellPlacement& placement) {
  ResolvedTableCellStyle format;
  const uint64_t row = placement.row;
  const uint64_t col = placement.column;
  const uint64_t rows = placement.rowCount;
  const uint64_t cols = placement.columnCount;
  // A zero count gives 0 here, since subtracting would wrap.
  const uint64_t last_row = rows == 0 ? 0 : rows - 1;
  const uint64_t last_col = cols == 0 ? 0 : cols - 1;

  table_style_apply_part(format, style.wholeTable,
                         {col == 0, col >= last_col, row == 0, row >= last_row});

  if (flags.bandRow) {
    const uint64_t s = flags.firstRow ? 1 : 0;
    const uint64_t e = flags.lastRow ? 2 : 1;
    // Header and last rows are left out of the banding. With five rows and both flags, s = 1 and e
    // = 2, so rows 1 to 3 get band1, band2, band1. Testing rows >= e first keeps rows - e from
    // wrapping.
    if (rows >= e && row >= s && row <= rows - e) {
      const auto& band = (row - s) % 2 == 0 ? style.band1Row : style.band2Row;
      // Each band row is its own region, so top and bottom are outer edges.
      table_style_apply_part(format, band, {col == 0, col + 1 >= cols, true, true});
    }
  }
  if (flags.firstCol && col == 0) {
    table_style_apply_part(format, style.firstColumn, {true, true, row == 0, row + 1 >= rows});
  }
  if (flags.lastCol && cols > 0 && col == cols - 1) {
    table_style_apply_part(format, style.lastColumn, {true, true, row == 0, row + 1 >= rows});
  }
  // Rows follow columns, so a corner cell takes the row part's settings over the column's.
  if (flags.firstRow && row == 0) {
    table_style_apply_part(format, style.firstRow, {col == 0, col + 1 >= cols, true, true});
  }
  if (flags.lastRow && rows > 0 && row == rows - 1) {
    table_style_apply_part(format, style.lastRow, {col == 0, col + 1 >= cols, true, true});
  }
  return format;
}

}  // namespace qp::style
