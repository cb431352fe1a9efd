/*
 * Chooses the builder for a chart's type and draws bars and columns itself. The bar builder takes
 * one scale and one geometry for the whole plot and walks the categories: label first, then each
 * series' rectangle and data label. The geometry places bars along the category axis, while the
 * scale turns each stack interval into fractions of the other axis. Only the type bar runs
 * horizontally; any other type that reaches the builder gives columns.
 */
#include "render/chart/chart_plot.h"

#include <algorithm>
#include <cmath>

#include "render/chart/chart_axes.h"
#include "render/chart/chart_data_labels.h"
#include "render/chart/chart_scale.h"

namespace qp::render::chart {

void chart_build_plot(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlotRect& plot, const ChartBox& frame) {
  const std::string_view t = c.chartType;
  if (t == "pie" || t == "ofPie") return chart_build_sector_plot(canvas, c, frame, false);
  if (t == "doughnut") return chart_build_sector_plot(canvas, c, frame, true);
  if (t == "line") return chart_build_line_plot(canvas, c, plot);
  if (t == "area") return chart_build_area_plot(canvas, c, plot);
  if (t == "radar") return chart_build_radar_plot(canvas, c, plot, frame);
  if (t == "stock") return chart_build_stock_plot(canvas, c, plot);
  if (t == "bubble") return chart_build_bubble_plot(canvas, c, plot);
  if (t == "scatter") return chart_build_scatter_plot(canvas, c, plot);
  if (t == "surface") return chart_build_surface_plot(canvas, c, plot);
  chart_build_bar_plot(canvas, c, plot);
}

// Bars of a category share its width with the gap, both counted in bar widths. Two series at gap
// 150 and overlap 0 on 700 px with two categories: 350 / (1.5 + 2) = 100 per bar, 200 used, so the
// offset is 75 and the step 100. n must not be zero.
ChartBarGeometry chart_bar_geometry(const ChartPlotContext& c, uint64_t n, double length) {
  const bool stacked = chart_is_stacked(c);
  const double slots = stacked ? 1.0 : static_cast<double>(std::max<size_t>(c.series.size(), 1));
  const double gap = c.group && c.group->gapWidth && std::isfinite(*c.group->gapWidth) ? *c.group->gapWidth : 150;
  const double overlap =
      c.group && c.group->overlap && std::isfinite(*c.group->overlap) ? *c.group->overlap : stacked ? 100 : 0;
  const double g = std::clamp(gap, 0.0, 500.0) / 100;
  const double ov = std::clamp(overlap, -100.0, 100.0) / 100;
  ChartBarGeometry b;
  b.categoryWidth = length / static_cast<double>(n);
  b.barWidth = b.categoryWidth / std::max(g + slots - (slots - 1) * ov, 0.1);
  // A bar is at least half a pixel wide, so with very many categories it can be wider than its
  // slot; the offset then stays at 0.
  b.barWidth = std::min(std::max(b.barWidth, 0.5), std::max(length, 0.5));
  const double used = (slots - (slots - 1) * ov) * b.barWidth;
  b.offset = std::max(b.categoryWidth - used, 0.0) / 2;
  b.step = b.barWidth * (1 - ov);
  return b;
}

void chart_build_bar_plot(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlotRect& plot) {
  const uint64_t n = chart_category_count(c);
  if (c.series.empty() || n == 0) return;
  const bool horizontal = c.chartType == "bar";
  chart_draw_value_axis(canvas, c, plot);
  const ChartAxisScale scale = chart_value_scale(c);
  const double length = horizontal ? plot.height : plot.width;
  const ChartBarGeometry geo = chart_bar_geometry(c, n, length);
  const bool stacked = chart_is_stacked(c);
  const ChartTextStyle label_style = chart_axis_label_style(c.categoryAxis, c);
  const double fs = label_style.sizePx, line_height = 1.2 * fs;
  const bool cat_reversed = c.categoryAxis && c.categoryAxis->reversed;

  for (uint64_t k = 0; k < n; ++k) {
    if (canvas.exhausted()) return;
    // Slots along y count downwards, so a horizontal chart puts category 0 in the last slot, at
    // the bottom; a reversed axis flips either layout.
    const uint64_t slot = horizontal != cat_reversed ? n - 1 - k : k;
    const double slot_start = static_cast<double>(slot) * geo.categoryWidth;

    const std::string label = chart_category_label(c.series, k);
    const std::vector<std::string_view> lines = chart_split_lines(label);
    const double L = static_cast<double>(lines.size());
    for (size_t j = 0; j < lines.size(); ++j) {
      const std::string_view line = chart_cut_label(chart_trim(lines[j]));
      if (line.empty()) continue;
      if (horizontal) {
        const double y = plot.y + slot_start + geo.categoryWidth / 2 + 0.25 * fs - (L - 1) * line_height / 2 +
                         static_cast<double>(j) * line_height;
        const double w = chart_label_width(canvas.sink, line, label_style);
        if (w == 0) continue;
        chart_emit_text(canvas, line, label_style, 0, plot.x - (0.6 * fs + 7) - w, y, w, 0);
      } else {
        const double width = geo.categoryWidth - 4;
        if (width <= 0) continue;
        chart_emit_text(canvas, line, label_style, 1, plot.x + slot_start + 2,
                        plot.y + plot.height + 0.6 * fs + 7 + 0.75 * fs + static_cast<double>(j) * line_height, width, 0);
      }
    }

    const std::vector<ChartStackInterval> intervals = chart_stack_intervals(c, k);
    const double total = chart_point_total(c, k);
    for (size_t s = 0; s < c.series.size(); ++s) {
      const ChartPlottedSeries& ps = c.series[s];
      const ChartStackInterval iv = intervals[s];
      const std::string colour = chart_series_color(ps, k, s);
      const double pos = slot_start + geo.offset + (stacked ? 0.0 : static_cast<double>(s)) * geo.step;
      // Fractions are clamped to 0 to 1, so a bar reaching past a fixed axis limit stops at the
      // plot's edge.
      const double t0 = chart_scale_fraction(scale, iv.start), t1 = chart_scale_fraction(scale, iv.end);

      const ChartLabelSettings* settings = chart_resolved_label_settings(ps, k);
      const OptText position = settings ? settings->position : std::nullopt;
      // f is the place along the bar from start to end and d a shift in pixels. For a bar from x
      // 40 to 140 the label goes to 143 by default, 137 for inEnd, 43 for inBase and 90 for ctr.
      double f = 1, d = 3;
      if (position == "inEnd") {
        d = -3;
      } else if (position == "inBase") {
        f = 0;
      } else if (position == "ctr") {
        f = 0.5, d = 0;
      }
      if (horizontal) {
        const double xs = plot.x + t0 * plot.width, xe = plot.x + t1 * plot.width;
        if (!(xe - xs == 0 || geo.barWidth <= 0)) {
          chart_emit_rect(canvas, colour, std::min(xs, xe), plot.y + pos, std::fabs(xe - xs), geo.barWidth);
        }
        chart_draw_data_label(canvas, c, ps, s, k, 0, xs + (xe - xs) * f + d, plot.y + pos + geo.barWidth, 48, total);
      } else {
        const double ys = plot.y + (1 - t0) * plot.height, ye = plot.y + (1 - t1) * plot.height;
        // A column of zero height still shows as a 1 px line, unlike a horizontal bar, which is
        // left out; both still ask for a label.
        const double height = std::max(std::fabs(ys - ye), 1.0);
        if (geo.barWidth > 0) chart_emit_rect(canvas, colour, plot.x + pos, std::min(ys, ye), geo.barWidth, height);
        // The label box is at least 32 px wide and centred on the bar: for a 10 px bar it starts
        // 11 px further left.
        const double width = std::max(geo.barWidth, 32.0);
        chart_draw_data_label(canvas, c, ps, s, k, 1, plot.x + pos + (geo.barWidth - width) / 2,
                              ys + (ye - ys) * f - d, width, total);
      }
    }
  }
}

}  // namespace qp::render::chart
