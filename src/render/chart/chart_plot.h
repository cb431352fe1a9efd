// Plot builders: the dispatch on the chart kind, and bars and columns, which also draw every kind
// the dispatch does not name. Lines and areas, sectors and radar, and stock, scatter, bubble and
// surface charts have their own files.
#pragma once

#include <numbers>

#include "render/chart/chart_context.h"

namespace qp::render::chart {

inline constexpr double kPi = std::numbers::pi;

struct ChartBarGeometry {
  double categoryWidth = 0, barWidth = 0, offset = 0, step = 0;
};

ChartBarGeometry chart_bar_geometry(const ChartPlotContext& context, uint64_t n, double length);

void chart_build_plot(ChartCanvas& canvas, const ChartPlotContext& context, const ChartPlotRect& plot,
                      const ChartBox& frame);

// Kind builders (chart_lines.cpp, chart_sectors.cpp, chart_xy.cpp).
void chart_build_bar_plot(ChartCanvas& canvas, const ChartPlotContext& context, const ChartPlotRect& plot);
void chart_build_line_plot(ChartCanvas& canvas, const ChartPlotContext& context, const ChartPlotRect& plot);
void chart_build_area_plot(ChartCanvas& canvas, const ChartPlotContext& context, const ChartPlotRect& plot);
void chart_build_sector_plot(ChartCanvas& canvas, const ChartPlotContext& context, const ChartBox& frame, bool hole);
void chart_build_radar_plot(ChartCanvas& canvas, const ChartPlotContext& context, const ChartPlotRect& plot,
                            const ChartBox& frame);
void chart_build_stock_plot(ChartCanvas& canvas, const ChartPlotContext& context, const ChartPlotRect& plot);
void chart_build_scatter_plot(ChartCanvas& canvas, const ChartPlotContext& context, const ChartPlotRect& plot);
void chart_build_bubble_plot(ChartCanvas& canvas, const ChartPlotContext& context, const ChartPlotRect& plot);
void chart_build_surface_plot(ChartCanvas& canvas, const ChartPlotContext& context, const ChartPlotRect& plot);

}  // namespace qp::render::chart
