// The entry of chart geometry: divides the frame into the title band, the legend and the plot
// area, draws the background and the title, plots every plot group and draws the legend on top.
// Nodes go into the sink's list; the first text-layout error stays in the sink's error slot.
#pragma once

#include <vector>

#include "render/chart/chart_axes.h"
#include "render/chart/chart_views.h"

namespace qp::render::chart {

// Plot groups one chart lays out.
inline constexpr size_t kChartMaxGroups = 64;

void chart_build_geometry(const ChartGeometryInput& input, const ChartBox& frame, ChartSceneSink& sink);

// The background colour of a chart fill; none when the chart has no background.
std::optional<std::string> chart_background_color(const ChartFillView& fill);

// The plot contexts of a chart (at most 64), under the chart's budget pair.
std::vector<ChartPlotContext> chart_plot_contexts(const ChartGeometryInput& input, ChartBudget& budget);

}  // namespace qp::render::chart
