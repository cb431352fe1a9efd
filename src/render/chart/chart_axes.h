// Axes of a plot group: the room the axis labels and titles need around the plot, the value
// axis with its gridlines, labels, tick marks, edge lines and titles, the labels of the
// horizontal value axis of scatter and bubble charts, and the texts and style of category labels.
#pragma once

#include <string>
#include <vector>

#include "render/chart/chart_context.h"
#include "render/chart/chart_scale.h"

namespace qp::render::chart {

struct ChartPlotInsets {
  double left = 14.1, top = 4.6, right = 4.6, bottom = 14.1, rightWithLegend = 0;
};

ChartTextStyle chart_axis_label_style(const ChartAxisView* axis, const ChartPlotContext& context);
double chart_estimate_label_width(std::string_view text, double size, double spacing);
// Measured width, else the estimate.
double chart_label_width(ChartSceneSink& sink, std::string_view text, const ChartTextStyle& style);
std::string chart_category_label(const std::vector<ChartPlottedSeries>& series, uint64_t i);
double chart_axis_position(const ChartAxisScale& scale, const ChartPlotRect& rect, bool horizontal, double v);

ChartPlotInsets chart_measure_axis_insets(ChartCanvas& canvas, const ChartPlotContext* context, double frame_width);
void chart_draw_value_axis(ChartCanvas& canvas, const ChartPlotContext& context, const ChartPlotRect& rect);
void chart_draw_x_axis_labels(ChartCanvas& canvas, const ChartPlotContext& context, const ChartPlotRect& rect,
                              const ChartAxisScale& x_scale);

}  // namespace qp::render::chart
