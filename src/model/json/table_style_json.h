// The JSON forms of the package's table styles: TableStyleList, TableStyle, TableStylePart,
// TableTextStyle, TableCellStyle, the style's six-sided TableCellBorders and TableCellBorder.
//
// TableStyleList: "defaultStyleId" (null or missing for none) and "styles", each written only
// when present or non-empty. TableStyle: "styleId" (required) and "styleName" then the seven
// parts "wholeTable", "band1Row", "band2Row", "firstRow", "lastRow", "firstColumn",
// "lastColumn", each null or missing when absent and written only when present. A present part
// always writes "text" and "cell" ({"text":{},"cell":{"borders":{}}} when nothing is set);
// TableTextStyle writes "bold", "italic", "color" only when present (false is written);
// TableCellStyle writes "fill" only when present and "borders" always (null refused); the
// borders object writes "left", "right", "top", "bottom", "insideHorizontal",
// "insideVertical", each only when present.
// TableCellBorder: internally tagged on "type" (which may stand anywhere in the object):
// {"type":"none"} (other members read past; in an array the tag stands alone) or
// {"type":"line", …the members of a ShapeOutline}.
// Every member after "styleId" may be missing, also from the end of a positional form.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "json/enums.h"
#include "json/record.h"
#include "model/json/color_json.h"
#include "model/json/fill_json.h"
#include "model/json/outline_json.h"
#include "model/table_style.h"

template <>
struct qp::json::Record<qp::model::TableCellBorder::None> {
  static constexpr std::string_view name = "variant TableCellBorder::None";
  static constexpr auto fields = std::make_tuple();
};

template <>
struct qp::json::TaggedEnum<qp::model::TableCellBorder> {
  static constexpr std::string_view name = "TableCellBorder";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "type";
  static constexpr std::array<std::string_view, 2> names = {"none", "line"};
  static constexpr auto value = &qp::model::TableCellBorder::value;
};

template <>
struct qp::json::Record<qp::model::TableCellBorders> {
  using B = qp::model::TableCellBorders;
  static constexpr std::string_view name = "TableCellBorders";
  static constexpr auto fields = std::make_tuple(
      defaulted("left", &B::left, Write::OmitWhenAbsent),
      defaulted("right", &B::right, Write::OmitWhenAbsent),
      defaulted("top", &B::top, Write::OmitWhenAbsent),
      defaulted("bottom", &B::bottom, Write::OmitWhenAbsent),
      defaulted("insideHorizontal", &B::insideHorizontal, Write::OmitWhenAbsent),
      defaulted("insideVertical", &B::insideVertical, Write::OmitWhenAbsent));
};

template <>
struct qp::json::Record<qp::model::TableTextStyle> {
  using T = qp::model::TableTextStyle;
  static constexpr std::string_view name = "TableTextStyle";
  static constexpr auto fields =
      std::make_tuple(defaulted("bold", &T::bold, Write::OmitWhenAbsent),
                      defaulted("italic", &T::italic, Write::OmitWhenAbsent),
                      defaulted("color", &T::color, Write::OmitWhenAbsent));
};

template <>
struct qp::json::Record<qp::model::TableCellStyle> {
  using C = qp::model::TableCellStyle;
  static constexpr std::string_view name = "TableCellStyle";
  static constexpr auto fields = std::make_tuple(
      defaulted("fill", &C::fill, Write::OmitWhenAbsent), defaulted("borders", &C::borders));
};

template <>
struct qp::json::Record<qp::model::TableStylePart> {
  using P = qp::model::TableStylePart;
  static constexpr std::string_view name = "TableStylePart";
  static constexpr auto fields =
      std::make_tuple(defaulted("text", &P::text), defaulted("cell", &P::cell));
};

template <>
struct qp::json::Record<qp::model::TableStyle> {
  using S = qp::model::TableStyle;
  static constexpr std::string_view name = "TableStyle";
  static constexpr auto fields = std::make_tuple(
      field("styleId", &S::styleId),
      defaulted("styleName", &S::styleName, Write::OmitWhenAbsent),
      defaulted("wholeTable", &S::wholeTable, Write::OmitWhenAbsent),
      defaulted("band1Row", &S::band1Row, Write::OmitWhenAbsent),
      defaulted("band2Row", &S::band2Row, Write::OmitWhenAbsent),
      defaulted("firstRow", &S::firstRow, Write::OmitWhenAbsent),
      defaulted("lastRow", &S::lastRow, Write::OmitWhenAbsent),
      defaulted("firstColumn", &S::firstColumn, Write::OmitWhenAbsent),
      defaulted("lastColumn", &S::lastColumn, Write::OmitWhenAbsent));
};

template <>
struct qp::json::Record<qp::model::TableStyleList> {
  using L = qp::model::TableStyleList;
  static constexpr std::string_view name = "TableStyleList";
  static constexpr auto fields =
      std::make_tuple(defaulted("defaultStyleId", &L::defaultStyleId, Write::OmitWhenAbsent),
                      defaulted("styles", &L::styles, Write::OmitWhenEmpty));
};
