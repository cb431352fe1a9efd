// Value ranges, axis scales and ticks: the interval a numeric axis spans, its major step, its
// tick values, and the place of a value on it.
#pragma once

#include <optional>
#include <vector>

#include "render/chart/chart_context.h"

namespace qp::render::chart {

// Points the data scans look at.
inline constexpr uint64_t kChartScanPoints = 200000;

struct ChartAxisScale {
  std::optional<double> logBase;  // present only for a logarithmic scale
  double min = 0;
  double max = 1;
  double step = 1;  // always positive and finite
  bool reversed = false;
  bool percent = false;  // the values are fractions of a percent-stacked group
};

// 10 raised to an integer power, as the nearest 64-bit float.
double chart_pow10(int k);

// The value axis of a category-type plot group.
ChartAxisScale chart_value_scale(const ChartPlotContext& context);
// The horizontal value axis of a scatter or bubble group, `length_px` long.
ChartAxisScale chart_x_value_scale(const ChartPlotContext& context, double length_px);
// Tick values in increasing order; never empty.
std::vector<double> chart_axis_ticks(const ChartAxisScale& scale, bool use_preferred, double preferred);
// The position of a value on the scale, 0..1 from the axis start (reversal applied).
double chart_scale_fraction(const ChartAxisScale& scale, double v);

}  // namespace qp::render::chart
