// Data labels: whether a point has a label, its text (custom runs, custom text or the shown
// parts), its style and its drawing, with the placement rule for point-shaped marks.
#pragma once

#include <string>
#include <string_view>

#include "render/chart/chart_context.h"

namespace qp::render::chart {

// The settings that apply to a point: its override's labels, else the series' labels.
const ChartLabelSettings* chart_resolved_label_settings(const ChartPlottedSeries& series, uint64_t i);

std::string chart_label_field_text(std::string_view field, const std::vector<ChartPlottedSeries>& context_series,
                                   const ChartPlottedSeries& series, uint64_t i, double v, double total,
                                   OptText number_format);

// `mode`: 0 the text starts at x, 1 it is centred in `max_width` from x.
void chart_draw_data_label(ChartCanvas& canvas, const ChartPlotContext& context, const ChartPlottedSeries& series,
                           uint64_t s, uint64_t i, uint8_t mode, double x, double y, double max_width, double total);
void chart_draw_point_label(ChartCanvas& canvas, const ChartPlotContext& context, const ChartPlottedSeries& series,
                            uint64_t s, uint64_t i, double x, double y, double offset, double total);

// The sum of |v| over the context's series with a value at point i.
double chart_point_total(const ChartPlotContext& context, uint64_t i);
// The same for the label of point i of `series`, 0 when the point can have no label: only a
// drawn label reads the total, so points without one skip the scan over every series.
double chart_label_total(const ChartPlotContext& context, const ChartPlottedSeries& series, uint64_t i);

}  // namespace qp::render::chart
