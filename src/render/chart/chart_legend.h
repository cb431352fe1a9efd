// The legend: its entries, the wrapping of entry labels, the room it takes beside or above and
// below the plot, and its drawing on top of the plot groups.
#pragma once

#include <string>
#include <vector>

#include "render/chart/chart_context.h"

namespace qp::render::chart {

struct ChartLegendEntry {
  std::string label;
  std::string color;
};

std::vector<ChartLegendEntry> chart_legend_entries(const ChartGeometryInput& input, ChartBudget budget = {});
std::vector<std::string> chart_wrap_label(std::string_view label, const ChartTextStyle& style, ChartSceneSink& sink,
                                          double max_width);
// The width of a legend line that could not be measured, from a table of advance widths.
double chart_estimate_legend_width(std::string_view text, const ChartTextStyle& style);

struct ChartLegendItem {
  std::vector<std::string> lines;
  std::string color;
  double width = 0, height = 0;
};
struct ChartLegendRow {
  std::vector<ChartLegendItem> items;
  double width = 0, height = 0;
};

// What the layout hands the legend steps, and what the room step gives back.
struct ChartLegendInputs {
  double X = 0, Y = 0, W = 0, H = 0;
  bool hasTitle = false;
  double band = 9.5;  // the title band
  double A = 0;       // the axis-title reserve
  double top = 0, bottom = 0;
  bool plotTakesAxes = false;  // some context is not a pie, doughnut, pie-of-pie or radar
};

struct ChartLegend {
  bool visible = false;
  std::string position;  // P
  bool takesRoom = false;
  bool horizontal = false;
  std::vector<ChartLegendRow> rows;    // horizontal layout
  std::vector<ChartLegendItem> items;  // vertical layout
  double x = 0, y = 0, width = 0, height = 0;
  double availableWidth = 0;  // V of the horizontal layout
  double size = 10;
  // Room for the plot rectangle.
  double L = 0, R = 0, Lh = 0;
};

ChartLegend chart_legend_layout(const ChartGeometryInput& input, const ChartLegendInputs& in, const ChartTextStyle& style,
                                ChartSceneSink& sink);
void chart_draw_legend(ChartCanvas& canvas, const ChartLegend& legend, const ChartTextStyle& style);

}  // namespace qp::render::chart
