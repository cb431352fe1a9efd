// The JSON forms of a table in a graphic frame: Table, TableProperties, TableRow, TableCell and
// the cell's four border lines (named "TableCellBorders" in messages).
//
// Table: "grid" (left out when empty), "properties" (left out when at its default), "rows"
// (always); every member may be missing, also from the end of the positional form.
// TableProperties: six flags (always written, false when missing; null refused) and "styleId"
// (only when present).
// TableRow: "height" (0 when missing, always written) and "cells" (required).
// TableCell: "text" (required), "gridSpan" and "rowSpan" (1 when missing, left out when 1),
// "merged" (only when true), "fill" (only when present), "borders" (left out when all four
// lines are absent; null refused).
//
// Rows have two forms. A writer puts every row of a table in the text-only form (an array of
// the cells' text bodies) when each row is text-only (height 0, every cell at its defaults but
// for its text), else every row in the full form. A reader takes each row in either form: the
// full form first, then the text-only one; when neither reads, "data did not match any variant
// of untagged enum Row".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/compiled.h"
#include "json/record.h"
#include "model/json/fill_json.h"
#include "model/json/outline_json.h"
#include "model/json/text_body_json.h"
#include "model/table.h"

namespace qp::model {

// A row that the text-only form holds without loss.
inline bool row_is_text_only(const TableRow& row) {
  if (row.height != 0) return false;
  for (const TableCell& cell : row.cells) {
    if (cell.gridSpan != 1 || cell.rowSpan != 1 || cell.merged || cell.fill ||
        !(cell.borders == CellBorders{})) {
      return false;
    }
  }
  return true;
}

// The full-form row that a text-only row stands for.
inline TableRow row_from_texts(std::vector<TextBody>&& texts) {
  TableRow row;
  row.cells.reserve(texts.size());
  for (TextBody& t : texts) {
    TableCell cell;
    cell.text = std::move(t);
    row.cells.push_back(std::move(cell));
  }
  return row;
}

}  // namespace qp::model

template <>
struct qp::json::Record<qp::model::TableProperties> {
  using P = qp::model::TableProperties;
  static constexpr std::string_view name = "TableProperties";
  static constexpr auto fields = std::make_tuple(
      defaulted("firstRow", &P::firstRow), defaulted("lastRow", &P::lastRow),
      defaulted("firstCol", &P::firstCol), defaulted("lastCol", &P::lastCol),
      defaulted("bandRow", &P::bandRow), defaulted("bandCol", &P::bandCol),
      defaulted("styleId", &P::styleId, Write::OmitWhenAbsent));
};

template <>
struct qp::json::Record<qp::model::CellBorders> {
  using B = qp::model::CellBorders;
  static constexpr std::string_view name = "TableCellBorders";
  static constexpr auto fields = std::make_tuple(
      defaulted("left", &B::left, Write::OmitWhenAbsent),
      defaulted("top", &B::top, Write::OmitWhenAbsent),
      defaulted("right", &B::right, Write::OmitWhenAbsent),
      defaulted("bottom", &B::bottom, Write::OmitWhenAbsent));
};

template <>
struct qp::json::Record<qp::model::TableCell> {
  using C = qp::model::TableCell;
  static uint32_t one() { return 1; }
  static constexpr std::string_view name = "TableCell";
  static constexpr auto fields = std::make_tuple(
      field("text", &C::text),
      defaulted("gridSpan", &C::gridSpan, Write::OmitWhenDefault, &one),
      defaulted("rowSpan", &C::rowSpan, Write::OmitWhenDefault, &one),
      defaulted("merged", &C::merged, Write::OnlyWhenTrue),
      defaulted("fill", &C::fill, Write::OmitWhenAbsent),
      defaulted("borders", &C::borders, Write::OmitWhenDefault));
};

template <>
struct qp::json::Record<qp::model::TableRow> {
  using R = qp::model::TableRow;
  static constexpr std::string_view name = "TableRow";
  static constexpr auto fields =
      std::make_tuple(defaulted("height", &R::height), field("cells", &R::cells));
};

namespace qp::model::jsonio {

// One row of a "rows" array: the full form, else the text-only form. False when neither reads
// (the caller names its own untagged form in the error).
inline bool read_row_either_form(const json::JsonValue& v, TableRow& out) {
  json::ContentReader attempt;
  attempt.lent = true;  // both forms are tried on the same value
  if (json::JsonType<TableRow>::read_content(attempt, v, out)) return true;
  std::vector<TextBody> texts;
  if (!json::JsonType<std::vector<TextBody>>::read_content(attempt, v, texts)) return false;
  out = row_from_texts(std::move(texts));
  return true;
}

}  // namespace qp::model::jsonio

// The rows of a table, in either form (see above).
template <>
struct qp::json::JsonType<std::vector<qp::model::TableRow>> {
  using Rows = std::vector<qp::model::TableRow>;
  static std::string expecting() { return "a sequence"; }

  static bool read_content(ContentReader& c, const JsonValue& v, Rows& out) {
    if (v.kind != JsonValue::Kind::Array) return c.fail(invalid_type(describe(v), "a sequence"));
    out.clear();
    out.reserve(v.items.size());
    for (const JsonValue& item : v.items) {
      if (!qp::model::jsonio::read_row_either_form(item, out.emplace_back())) {
        return c.fail(no_variant_match("Row"));
      }
    }
    return true;
  }
  static bool read(JsonReader& r, Rows& out) {
    JsonValue v;
    if (!r.read_value(v)) return false;
    ContentReader c;
    if (read_content(c, v, out)) return true;
    r.fail_data(c.take_error());
    r.fix_position();
    return false;
  }

  template <class S>
  static void write(JsonWriter<S>& w, const Rows& rows) {
    bool text_only = true;
    for (const auto& row : rows) {
      if (!qp::model::row_is_text_only(row)) {
        text_only = false;
        break;
      }
    }
    w.raw('[');
    for (size_t k = 0; k < rows.size() && w.ok(); ++k) {
      if (k) w.raw(',');
      if (!text_only) {
        JsonType<qp::model::TableRow>::write(w, rows[k]);
        continue;
      }
      w.raw('[');
      const auto& cells = rows[k].cells;
      for (size_t j = 0; j < cells.size() && w.ok(); ++j) {
        if (j) w.raw(',');
        JsonType<qp::model::TextBody>::write(w, cells[j].text);
      }
      w.raw(']');
    }
    w.raw(']');
  }
};

template <>
struct qp::json::Record<qp::model::Table> {
  using T = qp::model::Table;
  static constexpr std::string_view name = "Table";
  static constexpr auto fields =
      std::make_tuple(defaulted("grid", &T::grid, Write::OmitWhenEmpty),
                      defaulted("properties", &T::properties, Write::OmitWhenDefault),
                      defaulted("rows", &T::rows));
};

// Compiled once, in table_json.cpp (json/compiled.h).
template <>
struct qp::json::JsonType<qp::model::Table>
    : qp::json::CompiledJson<qp::model::Table> {};
extern template struct qp::json::CompiledJson<qp::model::Table>;
