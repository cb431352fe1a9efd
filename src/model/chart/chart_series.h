// Series, per-point overrides and markers of the chart model. A number list holds NaN where a
// point has no value.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/chart/chart_axis.h"
#include "model/chart/chart_labels.h"

namespace qp::model {

// A list of numbers in which NaN marks a point without a value (null in JSON). A type of its
// own so that its JSON form (null for NaN, both ways) stays apart from other number lists.
struct ChartNumbers : std::vector<double> {
  using std::vector<double>::vector;
  ChartNumbers() = default;
  ChartNumbers(std::vector<double> v) : std::vector<double>(std::move(v)) {}
};

// Override of one data point.
struct ChartPoint {
  std::optional<double> index;
  std::optional<double> explosion;  // percent of the radius
  std::string color;

  bool operator==(const ChartPoint&) const = default;
};

struct ChartMarker {
  std::optional<std::string> symbol;
  std::optional<double> size;  // points
  std::optional<std::string> color;

  bool operator==(const ChartMarker&) const = default;
};

// One data series. Equality compares number lists element by element, so two lists holding
// NaN at the same place compare unequal; compare written JSON to test round trips.
struct ChartSeries {
  std::optional<std::string> name;
  std::vector<std::string> categories;
  ChartNumbers values;
  std::string color;  // empty only when JSON brought it: no colour
  std::optional<double> index;
  std::optional<double> order;
  std::optional<std::string> categoryFormula;
  std::optional<std::string> valueFormula;
  std::optional<std::string> valueFormat;
  std::optional<std::vector<std::string>> axisIds;  // copied from the plot group
  std::optional<std::vector<ChartPoint>> points;
  std::optional<std::string> grouping;              // copied from the plot group
  std::optional<ChartMarker> marker;
  std::optional<bool> smooth;
  std::optional<ChartNumbers> xValues;
  std::optional<ChartNumbers> bubbleSizes;
  std::optional<ChartDataLabels> dataLabels;
  std::optional<ChartLine> line;

  bool operator==(const ChartSeries&) const = default;
};

}  // namespace qp::model
