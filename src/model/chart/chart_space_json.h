// JSON form of the chart space and its whole-chart records (fill, legend, manual layout),
// declared once, and the entry points that write and read a chart space.
//
// The fill is internally tagged by `kind`: the tag may stand anywhere among the members (they
// are buffered until it is known); in the positional form the tag comes first.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "base/result.h"
#include "model/chart/chart_axis_json.h"
#include "model/chart/chart_labels_json.h"
#include "model/chart/chart_plot_group_json.h"
#include "model/chart/chart_series_json.h"
#include "model/chart/chart_space.h"
#include "json/enums.h"
#include "json/json_error.h"
#include "json/reader.h"
#include "json/compiled.h"
#include "json/record.h"

template <>
struct qp::json::Record<qp::model::ChartFill::None> {
  static constexpr std::string_view name = "variant ChartFill::None";
  static constexpr auto fields = std::make_tuple();
};

template <>
struct qp::json::Record<qp::model::ChartFill::Unsupported> {
  static constexpr std::string_view name = "variant ChartFill::Unsupported";
  static constexpr auto fields = std::make_tuple();
};

template <>
struct qp::json::Record<qp::model::ChartFill::Solid> {
  using T = qp::model::ChartFill::Solid;
  static constexpr std::string_view name = "variant ChartFill::Solid";
  static constexpr auto fields = std::make_tuple(field("color", &T::color));
};

template <>
struct qp::json::Record<qp::model::ChartFill::Pattern> {
  using T = qp::model::ChartFill::Pattern;
  static constexpr std::string_view name = "variant ChartFill::Pattern";
  static constexpr auto fields =
      std::make_tuple(defaulted("foreground", &T::foreground, Write::OmitWhenAbsent),
                      defaulted("background", &T::background, Write::OmitWhenAbsent));
};

template <>
struct qp::json::Record<qp::model::ChartFill::Gradient> {
  using T = qp::model::ChartFill::Gradient;
  static constexpr std::string_view name = "variant ChartFill::Gradient";
  static constexpr auto fields = std::make_tuple(field("colors", &T::colors));
};

template <>
struct qp::json::TaggedEnum<qp::model::ChartFill> {
  static constexpr std::string_view name = "ChartFill";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 5> names = {"none", "solid", "pattern", "gradient",
                                                            "unsupported"};
  static constexpr auto value = &qp::model::ChartFill::value;
};

template <>
struct qp::json::Record<qp::model::ChartLegend> {
  using T = qp::model::ChartLegend;
  static constexpr std::string_view name = "ChartLegend";
  static constexpr auto fields = std::make_tuple(
      field("position", &T::position, Write::OmitWhenAbsent),
      field("visible", &T::visible),
      defaulted("overlay", &T::overlay, Write::OnlyWhenTrue),
      defaulted("text", &T::text, Write::OmitWhenAbsent));
};

template <>
struct qp::json::Record<qp::model::ChartManualLayout> {
  using T = qp::model::ChartManualLayout;
  static constexpr std::string_view name = "ChartManualLayout";
  static constexpr auto fields = std::make_tuple(field("x", &T::x), field("y", &T::y),
                                                 field("w", &T::w), field("h", &T::h));
};

template <>
struct qp::json::Record<qp::model::ChartSpace> {
  using T = qp::model::ChartSpace;
  static constexpr std::string_view name = "ChartSpace";
  static constexpr auto fields = std::make_tuple(
      field("chartType", &T::chartType),
      field("title", &T::title, Write::OmitWhenAbsent),
      field("legend", &T::legend, Write::OmitWhenAbsent),
      field("series", &T::series),
      field("axes", &T::axes, Write::OmitWhenAbsent),
      field("plotGroups", &T::plotGroups),
      field("axisList", &T::axisList, Write::OmitWhenAbsent),
      defaulted("text", &T::text, Write::OmitWhenAbsent),
      defaulted("titleText", &T::titleText, Write::OmitWhenAbsent),
      defaulted("fill", &T::fill, Write::OmitWhenAbsent),
      defaulted("plotLayout", &T::plotLayout, Write::OmitWhenAbsent));
};

// Compiled once, in chart_json.cpp (json/compiled.h).
template <>
struct qp::json::JsonType<qp::model::ChartSpace>
    : qp::json::CompiledJson<qp::model::ChartSpace> {};
extern template struct qp::json::CompiledJson<qp::model::ChartSpace>;

namespace qp::model {

// Appends the compact JSON object of `chart` to `out`. Never fails: a number that is not
// finite is written as null.
void chart_space_serialize_compact(const ChartSpace& chart, std::string& out);

// Reads one chart space value at the reader's position (object or positional form).
bool chart_space_deserialize_json(json::JsonReader& reader, ChartSpace& out);

// Reads a whole JSON text holding one chart space: nesting limit, nothing but white space
// after the value; errors carry their line and column.
Result<ChartSpace, json::JsonError> chart_space_from_json(std::string_view text);

}  // namespace qp::model
