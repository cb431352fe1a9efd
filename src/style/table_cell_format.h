// The format that a table style gives one cell: which style parts apply (whole table, row band,
// first and last column, first and last row, in that order) and how each one is laid over the
// ones before it. Colours stay unresolved.
#pragma once

#include <cstdint>
#include <optional>

#include "model/color.h"
#include "model/fill.h"
#include "model/outline.h"
#include "model/table.h"
#include "model/table_style.h"

namespace qp::style {

struct TableCellPlacement {
  uint32_t row = 0;  // 0-based grid indexes
  uint32_t column = 0;
  uint32_t rowCount = 0;
  uint32_t columnCount = 0;
};

struct ResolvedTableCellStyle {
  std::optional<model::ShapeOutline> left;  // absent: no line on that side
  std::optional<model::ShapeOutline> right;
  std::optional<model::ShapeOutline> top;
  std::optional<model::ShapeOutline> bottom;
  std::optional<model::ColorValue> color;  // text colour
  std::optional<model::ShapeFill> fill;
  std::optional<bool> bold;
  std::optional<bool> italic;

  bool operator==(const ResolvedTableCellStyle&) const = default;
};

// Which sides of the cell lie on the outer edge of the region that a part covers.
struct TableEdges {
  bool left = false;
  bool right = false;
  bool top = false;
  bool bottom = false;
};

// The cell's format under `style` with the table's flags. Never fails.
ResolvedTableCellStyle table_style_resolve_cell(const model::TableStyle& style,
                                                const model::TableProperties& flags,
                                                const TableCellPlacement& placement);

// Lays `part` (when present) over `format`: text switches and colour, then fill and borders.
void table_style_apply_part(ResolvedTableCellStyle& format,
                            const std::optional<model::TableStylePart>& part, TableEdges edges);

// The fill and border half of applying a part.
void table_style_merge_part(ResolvedTableCellStyle& format, const model::TableStylePart& part,
                            TableEdges edges);

// One side: unchanged when the part does not give the border, cleared for "none", replaced as a
// whole by a line.
void table_style_merge_border(std::optional<model::ShapeOutline>& side,
                              const std::optional<model::TableCellBorder>& border);

}  // namespace qp::style
