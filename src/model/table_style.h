// Table styles: the formatting that a table's style identifier names, part by part (whole
// table, row bands, first and last row and column). Column bands are not kept.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/color.h"
#include "model/fill.h"
#include "model/outline.h"

namespace qp::model {

// One border of a style part: an explicit "no line", or a line.
struct TableCellBorder {
  struct None {
    bool operator==(const None&) const = default;
  };
  // Variant order is the tag order: none, line.
  std::variant<None, ShapeOutline> value;

  bool is_none() const { return value.index() == 0; }
  const ShapeOutline* line() const { return std::get_if<1>(&value); }

  bool operator==(const TableCellBorder&) const = default;
};

struct TableCellBorders {
  std::optional<TableCellBorder> left;
  std::optional<TableCellBorder> right;
  std::optional<TableCellBorder> top;
  std::optional<TableCellBorder> bottom;
  std::optional<TableCellBorder> insideHorizontal;
  std::optional<TableCellBorder> insideVertical;

  bool operator==(const TableCellBorders&) const = default;
};

struct TableTextStyle {
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<ColorValue> color;

  bool operator==(const TableTextStyle&) const = default;
};

struct TableCellStyle {
  std::optional<ShapeFill> fill;
  TableCellBorders borders;

  bool operator==(const TableCellStyle&) const = default;
};

struct TableStylePart {
  TableTextStyle text;
  TableCellStyle cell;

  bool operator==(const TableStylePart&) const = default;
};

struct TableStyle {
  std::string styleId;  // empty when the style has none
  std::optional<std::string> styleName;
  std::optional<TableStylePart> wholeTable;
  std::optional<TableStylePart> band1Row;
  std::optional<TableStylePart> band2Row;
  std::optional<TableStylePart> firstRow;
  std::optional<TableStylePart> lastRow;
  std::optional<TableStylePart> firstColumn;
  std::optional<TableStylePart> lastColumn;

  bool operator==(const TableStyle&) const = default;
};

struct TableStyleList {
  std::optional<std::string> defaultStyleId;
  std::vector<TableStyle> styles;  // document order

  bool operator==(const TableStyleList&) const = default;
};

}  // namespace qp::model
