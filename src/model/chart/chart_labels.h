// Data-label settings, point labels with their runs, and chart text properties.
//
// An optional truth value has three states; absent differs from false because a more general
// level (plot group, then series, then point) decides what an absent flag means.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/chart_text.h"

namespace qp::model {

// Typeface, size, weight, slant, colour and spacing of chart text; every member optional.
using ChartTextProperties = model::ChartTextProperties;

// One run of a point label's own text: literal text, or the type name of a field.
struct ChartLabelRun {
  enum class Kind : uint8_t { Text, Field };
  Kind kind = Kind::Text;
  std::string value;  // the text of a text run, the field type of a field run

  bool operator==(const ChartLabelRun&) const = default;
};

struct ChartPointLabel;

// Label settings of a plot group, a series or one point.
struct ChartDataLabels {
  std::optional<bool> delete_;  // labels switched off at this level ("delete" in JSON)
  std::optional<bool> showValue;
  std::optional<bool> showCategoryName;
  std::optional<bool> showSeriesName;
  std::optional<bool> showPercent;
  std::optional<bool> showLegendKey;
  std::optional<bool> showBubbleSize;
  std::optional<std::string> separator;
  std::optional<std::string> position;      // label position keyword as written
  std::optional<std::string> numberFormat;  // format code of the shown values
  std::optional<ChartTextProperties> text;
  std::optional<std::vector<ChartPointLabel>> points;  // labels of single points, in part order

  bool operator==(const ChartDataLabels&) const;
};

// The label of one data point: its own settings and, optionally, its own text.
struct ChartPointLabel {
  std::optional<double> index;               // point index within the series
  std::optional<std::string> text;           // own text as plain text
  std::optional<std::vector<ChartLabelRun>> runs;  // own text as runs; set only with a field
  ChartDataLabels labels;                    // the point's own settings

  bool operator==(const ChartPointLabel&) const = default;
};

inline bool ChartDataLabels::operator==(const ChartDataLabels& o) const {
  return delete_ == o.delete_ && showValue == o.showValue &&
         showCategoryName == o.showCategoryName && showSeriesName == o.showSeriesName &&
         showPercent == o.showPercent && showLegendKey == o.showLegendKey &&
         showBubbleSize == o.showBubbleSize && separator == o.separator &&
         position == o.position && numberFormat == o.numberFormat && text == o.text &&
         points == o.points;
}

}  // namespace qp::model
