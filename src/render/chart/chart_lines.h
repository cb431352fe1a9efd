// Lines, areas and markers: the category positions of points, category labels under the plot,
// marker symbols and sizes, series line widths, and the marker shapes.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "render/chart/chart_context.h"
#include "render/chart/chart_scale.h"

namespace qp::render::chart {

// The x of category i of n on a line or area chart.
double chart_category_x(const ChartPlotContext& context, const ChartPlotRect& plot, uint64_t n, uint64_t i);

void chart_draw_category_labels(ChartCanvas& canvas, const ChartPlotContext& context, const ChartPlotRect& plot,
                                uint64_t n);
// 255 means no marker.
uint8_t chart_point_marker_symbol(const ChartPlottedSeries& series, uint64_t i, uint64_t palette_index);
// (pixels, points)
std::pair<double, double> chart_point_marker_size(const ChartPlottedSeries& series, uint64_t i);
std::optional<double> chart_series_line_width(const ChartSeriesView& view);
void chart_draw_marker(ChartCanvas& canvas, uint8_t symbol, std::string_view colour, double x, double y, double s);
// A move to the first point, lines to the others and a close.
std::vector<ChartPathCommand> chart_closed_path(const std::vector<std::pair<double, double>>& points);
// The marker of point i of series s (when markers are on), then its point label beside it.
void chart_draw_marked_point(ChartCanvas& canvas, const ChartPlotContext& context, const ChartPlottedSeries& series,
                             uint64_t s, uint64_t i, double x, double y, bool markers);
std::vector<ChartPathCommand> chart_polygon_path(int n, double cx, double cy, double r, double start);
std::vector<ChartPathCommand> chart_cross_path(double cx, double cy, double r, double angle);

}  // namespace qp::render::chart
