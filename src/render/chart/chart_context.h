// The plot context of one plot group and the small questions every drawing asks of it: which
// point override applies, a point's value, point and series colours, stacking, the category
// count and the chart's grouping.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "render/chart/chart_canvas.h"
#include "render/chart/chart_views.h"

namespace qp::render::chart {

struct ChartValueRange {
  std::optional<double> min, max;
};

struct ChartPlotContext {
  std::string_view chartType;
  std::vector<ChartPlottedSeries> series;
  const ChartPlotGroupView* group = nullptr;
  const ChartAxisView* valueAxis = nullptr;
  const ChartAxisView* xAxis = nullptr;
  const ChartAxisView* categoryAxis = nullptr;
  std::optional<ChartValueRange> valueRange;
  OptText valueAxisTitle, categoryAxisTitle;
  const ChartTextView* text = nullptr;
  ChartTextStyle bodyStyle;
  bool secondary = false;
};

// The plot rectangle with the width of the band reserved left of it.
struct ChartPlotRect {
  double x = 0, y = 0, width = 0, height = 0;
  double left = 0;
};

inline constexpr std::array<std::string_view, 8> kChartDefaultPalette = {
    "#4472C4", "#ED7D31", "#A5A5A5", "#FFC000", "#5B9BD5", "#70AD47", "#264478", "#9E480E"};

struct ChartStackInterval {
  double start = 0, end = 0;
};

const ChartPointOverride* chart_point_override(const ChartPlottedSeries& series, uint64_t i);
std::optional<double> chart_point_value(const ChartPlottedSeries& series, uint64_t i);
std::string chart_series_color(const ChartPlottedSeries& series, uint64_t i, uint64_t palette_index);
std::string chart_category_color(OptText color, uint64_t palette_index);
std::vector<ChartStackInterval> chart_stack_intervals(const ChartPlotContext& context, uint64_t k);

// The stack intervals of a context's series over categories [0, m), series by series: the same
// values as chart_stack_intervals, with running sums per category instead of a pass over every
// series for every point.
class ChartStackRunner {
 public:
  ChartStackRunner(const ChartPlotContext& context, uint64_t m);
  // The intervals of the next series, one per category.
  const std::vector<ChartStackInterval>& next_series();

 private:
  const ChartPlotContext& context_;
  bool percent_ = false;
  size_t series_ = 0;
  std::vector<double> top_, bottom_, total_;
  std::vector<ChartStackInterval> out_;
};

// The largest of the lengths of categories, values, x values and bubble sizes of one series.
uint64_t chart_series_length(const ChartSeriesView& view);
// The same over all series of the context; 0 without series.
uint64_t chart_category_count(const ChartPlotContext& context);
std::string_view chart_grouping(const ChartPlotContext& context);
bool chart_is_stacked(const ChartPlotContext& context);

}  // namespace qp::render::chart
