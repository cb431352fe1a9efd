// Stock, scatter, bubble and surface charts.
#include <algorithm>
#include <cmath>

#include "render/chart/chart_axes.h"
#include "render/chart/chart_data_labels.h"
#include "render/chart/chart_lines.h"
#include "render/chart/chart_plot.h"
#include "render/chart/chart_scale.h"

namespace qp::render::chart {

namespace {

constexpr std::string_view kDark = "#666666";
// Ramp from the lowest to the highest value. The surface builder indexes it with a scale fraction
// times 7, so its length and that factor have to change together.
constexpr std::string_view kSurfaceRamp[8] = {"#264478", "#4472C4", "#5B9BD5", "#70AD47",
                                              "#A9D18E", "#FFC000", "#ED7D31", "#9E480E"};
// Cells one surface chart draws per row, shared by its rows.
constexpr uint64_t kSurfaceCells = 16384;

// Mirrors a category position when the category axis is reversed: with n = 5, k = 1 lands in slot
// 3. k must be below n, otherwise the unsigned subtraction wraps.
uint64_t slot_of(const ChartPlotContext& c, uint64_t n, uint64_t k) {
  return c.categoryAxis && c.categoryAxis->reversed ? n - 1 - k : k;
}

double y_of(const ChartAxisScale& scale, const ChartPlotRect& r, double v) {
  return r.y + (1 - chart_scale_fraction(scale, v)) * r.height;
}

// Points of a scatter or bubble series: below the largest list length, at most 200000.
uint64_t xy_point_count(const ChartSeriesView& v) { return std::min<uint64_t>(chart_series_length(v), kChartScanPoints); }

// A point can be placed when its x is present and finite and it has a value. The builders below
// dereference chart_point_value without another test, so this check has to come first.
bool xy_valid(const ChartPlottedSeries& s, uint64_t i) {
  return i < s.view->xValues.size() && std::isfinite(s.view->xValues[i]) && chart_point_value(s, i).has_value();
}

}  // namespace

// Assigns roles to the series by position alone, then draws each category as a high-low line plus
// either an open-close bar or side ticks. Fewer than three series cannot fill the roles and are
// drawn as a line chart.
void chart_build_stock_plot(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlotRect& r) {
  if (c.series.empty()) return;
  const uint64_t n = chart_category_count(c);
  if (n == 0) return;
  const size_t count = c.series.size();
  // Hands over before anything has been emitted, so the line builder starts from an untouched
  // plot.
  if (count < 3) return chart_build_line_plot(canvas, c, r);
  const ChartPlottedSeries* open = nullptr;
  const ChartPlottedSeries *high, *low, *close;
  if (count == 3) {
    high = &c.series[0], low = &c.series[1], close = &c.series[2];
  } else {
    // The last four series are open, high, low and close. With five series b is 1, so series 0
    // takes no part in the drawing.
    const size_t b = count - 4;
    open = &c.series[b], high = &c.series[b + 1], low = &c.series[b + 2], close = &c.series[b + 3];
  }
  // Three series get their high-low lines whatever the group says; with four or more the group's
  // flag decides. Without a group both lines and bars are on, though bars also need an open
  // series.
  const bool hi_low = c.group ? (count == 3 || c.group->hiLowLines) : true;
  const bool up_down = open && (c.group ? c.group->upDownBars : true);
  chart_draw_value_axis(canvas, c, r);
  const ChartAxisScale scale = chart_value_scale(c);
  const double category_width = r.width / static_cast<double>(n);
  // Half a bar's width, a quarter of the category but held within 1 to 12 px: a 20 px category
  // gives 5 and a 10 px bar, a 100 px category gives 12 and a 24 px bar.
  const double tick = std::clamp(0.25 * category_width, 1.0, 12.0);
  const double bar_width = 2 * tick;
  const double fs = c.bodyStyle.sizePx;
  for (uint64_t k = 0; k < n; ++k) {
    if (canvas.exhausted()) return;
    const double left = r.x + static_cast<double>(slot_of(c, n, k)) * category_width;
    const double cx = left + category_width / 2;
    auto val = [&](const ChartPlottedSeries* s) { return chart_point_value(*s, k).value_or(0.0); };
    // The offset below the plot grows with the font: a 10 px body text gives 6 + 7 + 7.5 = 20.5
    // px. The label box leaves 2 px free on either side of the category.
    chart_emit_text(canvas, chart_category_label(c.series, k), c.bodyStyle, 0, left + 2,
                    r.y + r.height + 0.6 * fs + 7 + 0.75 * fs, category_width - 4, 0);
    if (hi_low) chart_emit_line(canvas, kDark, cx, y_of(scale, r, val(high)), cx, y_of(scale, r, val(low)), 1);
    if (open && up_down) {
      const double o = val(open), cl = val(close);
      const double yo = y_of(scale, r, o), yc = y_of(scale, r, cl);
      const double top = std::min(yo, yc);
      // Equal open and close count as not down, so they give a white bar.
      const bool down = cl < o;
      // The height is at least 1 px, which keeps the bar visible when open and close fall on the
      // same row.
      chart_emit_rect(canvas, down ? kDark : "#FFFFFF", cx - tick, top, bar_width, std::max(std::fabs(yo - yc), 1.0));
      if (!down) chart_emit_line(canvas, kDark, cx - tick, top, cx - tick, std::max(yo, yc), 1);
    } else {
      // Without bars, the open value is a tick to the left of the centre line and the close value
      // a tick to the right.
      if (open) {
        const double yo = y_of(scale, r, val(open));
        chart_emit_line(canvas, kDark, cx - tick, yo, cx, yo, 1);
      }
      const double yc = y_of(scale, r, val(close));
      chart_emit_line(canvas, kDark, cx, yc, cx + tick, yc, 1);
    }
  }
}

namespace {

// The vertical value scale and the horizontal x scale, computed once and used for every point of
// the plot.
struct XyPlot {
  ChartAxisScale scale, xs;
};

// What scatter and bubble charts draw first: the value axis and the horizontal value labels.
// None when the context has no series or no points, which draws nothing.
std::optional<XyPlot> begin_xy_plot(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlotRect& r) {
  if (c.series.empty() || chart_category_count(c) == 0) return std::nullopt;
  chart_draw_value_axis(canvas, c, r);
  XyPlot p{chart_value_scale(c), chart_x_value_scale(c, r.width)};
  chart_draw_x_axis_labels(canvas, c, r, p.xs);
  return p;
}

}  // namespace

// Walks each series in list order, joining neighbouring valid points and marking them. Axes and
// scales come from begin_xy_plot, whose empty result ends the call.
void chart_build_scatter_plot(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlotRect& r) {
  const std::optional<XyPlot> xy = begin_xy_plot(canvas, c, r);
  if (!xy) return;
  const ChartAxisScale& scale = xy->scale;
  const ChartAxisScale& xs = xy->xs;
  // An absent or unlisted style matches none of the comparisons, which leaves both markers and
  // lines on.
  const OptText style = c.group ? c.group->scatterStyle : std::nullopt;
  bool markers = true, lines = true;
  if (style == "marker") {
    lines = false;
  } else if (style == "line" || style == "smooth") {
    markers = false;
  } else if (style == "none") {
    markers = lines = false;
  }
  for (size_t s = 0; s < c.series.size(); ++s) {
    if (canvas.exhausted()) return;
    const ChartPlottedSeries& ps = c.series[s];
    const std::string colour = chart_category_color(ps.view->color, s);
    const std::optional<double> width = chart_series_line_width(*ps.view);
    const uint64_t count = xy_point_count(*ps.view);
    // True while the previous point was valid, so px and py hold its position. An invalid point
    // breaks the line: if only point 2 of 0 to 4 is invalid, the segments are 0-1 and 3-4.
    bool in_run = false;
    double px = 0, py = 0;
    for (uint64_t i = 0; i < count; ++i) {
      if (canvas.exhausted()) return;
      if (!xy_valid(ps, i)) {
        in_run = false;
        continue;
      }
      const double x = r.x + chart_scale_fraction(xs, ps.view->xValues[i]) * r.width;
      const double y = y_of(scale, r, *chart_point_value(ps, i));
      // A series without a line width gets no segments even when the style asks for lines.
      if (lines && width && in_run) chart_emit_line(canvas, colour, px, py, x, y, *width);
      chart_draw_marked_point(canvas, c, ps, s, i, x, y, markers);
      in_run = true;
      px = x;
      py = y;
    }
  }
}

// Needs two passes: the first finds the largest size over all series, the second draws each bubble
// relative to it, so sizes compare across series.
void chart_build_bubble_plot(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlotRect& r) {
  const std::optional<XyPlot> xy = begin_xy_plot(canvas, c, r);
  if (!xy) return;
  const ChartAxisScale& scale = xy->scale;
  const ChartAxisScale& xs = xy->xs;
  double factor = 1;
  if (c.group) {
    // A missing or non-finite scale counts as 100 percent. Others are limited to 0 to 300, so 250
    // gives a factor of 2.5 and 400 gives 3.
    const double b = c.group->bubbleScale && std::isfinite(*c.group->bubbleScale) ? *c.group->bubbleScale : 100;
    factor = std::clamp(b, 0.0, 300.0) / 100;
  }
  // Sizes stand for areas unless the group says "w". A bubble a quarter of the largest size then
  // has half its radius; with "w" it has a quarter.
  const bool area = !(c.group && c.group->sizeRepresents == "w");
  // Missing, non-finite, zero and negative sizes all become 0, which the drawing pass skips.
  auto size_of = [](const ChartSeriesView& v, uint64_t i) {
    return i < v.bubbleSizes.size() && std::isfinite(v.bubbleSizes[i]) && v.bubbleSizes[i] > 0 ? v.bubbleSizes[i] : 0.0;
  };
  double max_size = 0;
  for (const ChartPlottedSeries& ps : c.series) {
    const uint64_t count = xy_point_count(*ps.view);
    for (uint64_t i = 0; i < count; ++i) {
      // Points that cannot be placed are left out, so their sizes do not shrink the visible
      // bubbles.
      if (xy_valid(ps, i)) max_size = std::max(max_size, size_of(*ps.view, i));
    }
  }
  // The largest bubble's radius is an eighth of the shorter plot side: a 400 by 240 plot gives 30
  // px at a factor of 1.
  const double base_radius = factor * std::min(r.width, r.height) * 0.125;
  // Guards the division by max_size below. The axes have been drawn by now and stay.
  if (!(max_size > 0)) return;
  for (size_t s = 0; s < c.series.size(); ++s) {
    const ChartPlottedSeries& ps = c.series[s];
    const uint64_t count = xy_point_count(*ps.view);
    for (uint64_t i = 0; i < count; ++i) {
      if (canvas.exhausted()) return;
      const double size = size_of(*ps.view, i);
      if (!xy_valid(ps, i) || !(size > 0)) continue;
      double r0 = std::min(size / max_size, 1.0);
      if (area) r0 = std::sqrt(r0);
      // Tiny bubbles keep a radius of 1 px, and so does every drawn bubble when the scale is 0.
      const double radius = std::max(r0 * base_radius, 1.0);
      const double x = r.x + chart_scale_fraction(xs, ps.view->xValues[i]) * r.width;
      const double y = y_of(scale, r, *chart_point_value(ps, i));
      chart_emit_path(canvas, ChartBox{x - radius, y - radius, 2 * radius, 2 * radius},
                      chart_polygon_path(24, x, y, radius, 0), chart_series_color(ps, i, s),
                      std::make_pair(std::string_view("#FFFFFF"), 1.0));
      chart_draw_data_label(canvas, c, ps, s, i, 0, x, y, 48, chart_label_total(c, ps, i));
    }
  }
}

// Draws a flat grid with one row per series and one column per category, colouring cells by value
// or outlining them in wireframe mode.
void chart_build_surface_plot(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlotRect& r) {
  if (c.series.empty()) return;
  const uint64_t n = chart_category_count(c);
  if (n == 0) return;
  chart_emit_line(canvas, kDark, r.x, r.y, r.x, r.y + r.height, 1);
  chart_emit_line(canvas, kDark, r.x, r.y + r.height, r.x + r.width, r.y + r.height, 1);
  ChartAxisScale scale = chart_value_scale(c);
  scale.reversed = false;  // a reversed value axis does not swap the ramp
  const uint64_t rows = c.series.size();
  // The cell budget is split evenly over the rows: 100 series leave at most 163 columns. Beyond
  // 16384 series the quotient is 0, which is why the cell width divides by at least 1.
  const uint64_t columns = std::min(kSurfaceCells / rows, n);
  const double cell_w = r.width / static_cast<double>(std::max<uint64_t>(columns, 1));
  const double cell_h = r.height / static_cast<double>(rows);
  // The flag is optional, so an absent one means filled cells.
  const bool wireframe = c.group && c.group->wireframe == true;
  for (uint64_t row = 0; row < rows; ++row) {
    if (canvas.exhausted()) return;
    const ChartPlottedSeries& ps = c.series[row];
    // Rows stack upwards from the bottom edge: with four rows in a 200 px plot, series 0 has its
    // top at r.y + 150.
    const double top = r.y + r.height - static_cast<double>(row + 1) * cell_h;
    for (uint64_t col = 0; col < columns; ++col) {
      const double left = r.x + static_cast<double>(slot_of(c, n, col)) * cell_w;
      if (wireframe) {
        chart_emit_line(canvas, kDark, left, top, left + cell_w, top, 0.5);
        chart_emit_line(canvas, kDark, left, top, left, top + cell_h, 0.5);
      } else if (cell_w > 0 && cell_h > 0) {
        const double t = chart_scale_fraction(scale, chart_point_value(ps, col).value_or(0.0));
        // Rounds to the nearest ramp step: t = 0.5 gives 3.5, hence level 4. The limits here and
        // in the next line keep values outside the scale on the end colours.
        const int level = std::min(static_cast<int>(std::round(t * 7)), 7);
        chart_emit_rect(canvas, kSurfaceRamp[std::max(level, 0)], left, top, cell_w, cell_h);
      }
    }
    chart_emit_text(canvas, ps.view->name ? *ps.view->name : std::string_view(), c.bodyStyle, 0, r.x - 38,
                    top + 0.6 * cell_h, 36, 0);
  }
  const double fs = c.bodyStyle.sizePx;
  // Labels only the columns that fit the cell budget, after all the rows.
  for (uint64_t col = 0; col < columns; ++col) {
    chart_emit_text(canvas, chart_category_label(c.series, col), c.bodyStyle, 0,
                    r.x + static_cast<double>(slot_of(c, n, col)) * cell_w + 2,
                    r.y + r.height + 0.6 * fs + 7 + 0.75 * fs, cell_w - 4, 0);
  }
}

}  // namespace qp::render::chart
