// One chart-kind group of the plot area (bar, line, pie ...) with its settings and series.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/chart/chart_labels.h"
#include "model/chart/chart_series.h"

namespace qp::model {

struct ChartPlotGroup {
  std::optional<std::string> chartType;  // "column", "bar", "line", "pie", ... "doughnut"
  std::optional<std::string> grouping;   // "standard", "stacked", "clustered", "percentStacked"
  std::optional<double> overlap;         // percent
  std::optional<double> gapWidth;        // percent
  std::vector<std::string> axisIds;
  std::vector<ChartSeries> series;
  bool varyColors = true;
  std::optional<double> firstSliceAngle;  // degrees
  std::optional<double> holeSize;         // percent
  bool showDataLabels = false;
  std::optional<std::string> scatterStyle;
  std::optional<std::string> radarStyle;
  std::optional<double> bubbleScale;      // percent
  std::optional<std::string> sizeRepresents;
  std::optional<bool> wireframe;
  bool hiLowLines = false;
  bool upDownBars = false;
  std::optional<bool> marker;
  std::optional<ChartDataLabels> dataLabels;

  bool operator==(const ChartPlotGroup&) const = default;
};

}  // namespace qp::model
