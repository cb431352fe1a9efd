// Tables of graphic frames: grid, rows and cells, kept as the XML writes them. A cell covered by
// a merge is still present in its row (marked `merged`); spans are not checked against the grid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/fill.h"
#include "model/outline.h"
#include "model/text.h"
#include "model/value_members.h"

namespace qp::model {

struct TableProperties {
  bool firstRow = false;
  bool lastRow = false;
  bool firstCol = false;
  bool lastCol = false;
  bool bandRow = false;
  bool bandCol = false;
  std::optional<std::string> styleId;  // as written

  bool operator==(const TableProperties&) const = default;
};

// The four edge lines of one cell (the diagonals are not kept).
struct CellBorders {
  std::optional<ShapeOutline> left;
  std::optional<ShapeOutline> top;
  std::optional<ShapeOutline> right;
  std::optional<ShapeOutline> bottom;

  bool operator==(const CellBorders&) const = default;
};

struct TableCell {
  TextBody text;  // always present; empty for a cell without text
  std::optional<ShapeFill> fill;
  uint32_t gridSpan = 1;  // at least 1
  uint32_t rowSpan = 1;   // at least 1
  bool merged = false;
  CellBorders borders;

  bool operator==(const TableCell&) const = default;
};

struct TableRow {
  int64_t height = 0;  // EMU; 0 when the row has none
  std::vector<TableCell> cells;

  bool operator==(const TableRow&) const = default;
};

struct Table {
  TableProperties properties;
  std::vector<int64_t> grid;  // column widths, EMU
  std::vector<TableRow> rows;

  QP_MODEL_VALUE_MEMBERS(Table);  // compiled once (model/value_members.h)
};

}  // namespace qp::model
