// Axes and line settings of the chart model.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/chart/chart_labels.h"

namespace qp::model {

// Line settings of an axis, a gridline set or a series.
struct ChartLine {
  bool none = false;                 // the outline has no fill: nothing is drawn
  std::optional<std::string> color;  // colour text
  std::optional<double> widthEmu;    // width in EMU, fraction kept

  bool operator==(const ChartLine&) const = default;
};

// One axis of the plot area.
struct ChartAxis {
  std::optional<std::string> id;
  std::optional<std::string> title;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<std::vector<std::string>> labels;  // set only on the primary category axis
  std::string axisType;                            // "category", "value", "date" or "series"
  std::optional<std::string> position;             // "bottom", "left", "right" or "top"
  std::optional<std::string> crossAxisId;
  std::optional<std::string> crosses;              // "autoZero", "min" or "max"
  std::optional<double> crossesAt;
  std::optional<std::string> crossBetween;         // "between" or "midCat"
  std::optional<double> majorUnit;
  std::optional<double> minorUnit;
  std::optional<double> logarithmicBase;
  bool reversed = false;
  std::optional<std::string> numberFormat;
  std::optional<std::string> majorTickMark;
  std::optional<std::string> minorTickMark;
  std::optional<std::string> tickLabelPosition;
  bool hidden = false;
  bool majorGridlines = false;
  bool minorGridlines = false;
  std::optional<ChartLine> majorGridlineLine;
  std::optional<ChartLine> minorGridlineLine;
  std::optional<ChartTextProperties> text;
  std::optional<ChartLine> line;

  bool operator==(const ChartAxis&) const = default;
};

// The primary category and value axes, named by role.
struct ChartAxes {
  std::optional<ChartAxis> category;
  std::optional<ChartAxis> value;

  bool operator==(const ChartAxes&) const = default;
};

}  // namespace qp::model
