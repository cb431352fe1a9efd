// JSON form of plot groups, declared once: 10 to 19 elements in the positional form.
#pragma once

#include <tuple>

#include "model/chart/chart_labels_json.h"
#include "model/chart/chart_plot_group.h"
#include "model/chart/chart_series_json.h"
#include "json/record.h"

// Maps each plot group member to its JSON key, so that one table drives both writing and reading.
// Optional members left empty are omitted from the object, while the flags and the two plain lists
// carry no such mode. Nested series and data labels use the forms from the included headers.
template <>
struct qp::json::Record<qp::model::ChartPlotGroup> {
  using T = qp::model::ChartPlotGroup;
  static constexpr std::string_view name = "ChartPlotGroup";
  // The order here is also the positional order: ten required entries, then nine defaulted ones.
  // Append new members at the end as defaulted, otherwise stored arrays would shift.
  static constexpr auto fields = std::make_tuple(
      field("chartType", &T::chartType, Write::OmitWhenAbsent),
      field("grouping", &T::grouping, Write::OmitWhenAbsent),
      field("overlap", &T::overlap, Write::OmitWhenAbsent),
      field("gapWidth", &T::gapWidth, Write::OmitWhenAbsent),
      field("axisIds", &T::axisIds),
      field("series", &T::series),
      field("varyColors", &T::varyColors),
      field("firstSliceAngle", &T::firstSliceAngle, Write::OmitWhenAbsent),
      field("holeSize", &T::holeSize, Write::OmitWhenAbsent),
      field("showDataLabels", &T::showDataLabels),
      defaulted("scatterStyle", &T::scatterStyle, Write::OmitWhenAbsent),
      defaulted("radarStyle", &T::radarStyle, Write::OmitWhenAbsent),
      defaulted("bubbleScale", &T::bubbleScale, Write::OmitWhenAbsent),
      defaulted("sizeRepresents", &T::sizeRepresents, Write::OmitWhenAbsent),
      defaulted("wireframe", &T::wireframe, Write::OmitWhenAbsent),
      defaulted("hiLowLines", &T::hiLowLines),
      defaulted("upDownBars", &T::upDownBars),
      defaulted("marker", &T::marker, Write::OmitWhenAbsent),
      defaulted("dataLabels", &T::dataLabels, Write::OmitWhenAbsent));
};
