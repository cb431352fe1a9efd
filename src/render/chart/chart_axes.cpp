/*
 * Works out the margins a chart needs around its plot area, and draws the value axis with its grid
 * lines, edges and titles as well as the labels of a numeric x axis. Measuring and drawing share
 * the helpers for ticks, label text and label width, so a change to one side has to be matched on
 * the other for labels to fit their margins. In a bar chart the axes trade places: values run
 * along x and categories along y. An absent axis view stands for a visible axis with default
 * looks.
 */
#include "render/chart/chart_axes.h"

#include <algorithm>
#include <cmath>

#include "render/chart/chart_number_format.h"

namespace qp::render::chart {

namespace {

constexpr std::string_view kGridColour = "#D9D9D9";
constexpr std::string_view kAxisColour = "#666666";

// The gap between an axis and its labels.
double gap(double s) { return 0.6 * s + 7; }


// The flag says whether the axis sets a unit; the 0.0 passed without one only fills the argument.
std::vector<double> major_ticks(const ChartAxisScale& scale, const ChartAxisView* axis) {
  const bool has = axis && axis->majorUnit;
  return chart_axis_ticks(scale, has, has ? *axis->majorUnit : 0.0);
}

struct LineStyle {
  std::string colour;
  double width = 1;
};

// The style of an axis edge line; none when the line is switched off.
std::optional<LineStyle> edge_style(const ChartAxisView* axis) {
  // No line description means the default line, unlike a description that says none, which draws
  // nothing.
  if (!axis || !axis->line) return LineStyle{std::string(kAxisColour), 1};
  const ChartLineView& l = *axis->line;
  if (l.none) return std::nullopt;
  LineStyle s{std::string(l.color ? *l.color : kAxisColour), 1};
  // 19050 gives a width of 2; anything under 9525 is raised to 1 and very wide lines stop at 16. A
  // non-finite width keeps the default of 1.
  if (l.widthEmu && std::isfinite(*l.widthEmu)) s.width = std::clamp(*l.widthEmu / 9525, 1.0, 16.0);
  return s;
}

void edge(ChartCanvas& canvas, const ChartAxisView* axis, double x1, double y1, double x2, double y2) {
  if (auto s = edge_style(axis)) chart_emit_line(canvas, s->colour, x1, y1, x2, y2, s->width);
}

}  // namespace

// Combines the axis's own text settings with the chart-wide ones as the base; an axis without any
// uses the base alone.
ChartTextStyle chart_axis_label_style(const ChartAxisView* axis, const ChartPlotContext& c) {
  static const ChartTextView kEmpty;
  const ChartTextView& base = c.text ? *c.text : kEmpty;
  const ChartTextView merged = axis && axis->text ? chart_merge_text_view(*axis->text, base) : base;
  return chart_text_style(&merged, 400, 10);
}

// Counts half the font size per character and puts spacing only between characters: "100" at size
// 10 with spacing 1 gives 15 + 2 = 17. Empty text, or a strongly negative spacing, gives 0.
double chart_estimate_label_width(std::string_view text, double size, double spacing) {
  const double n = static_cast<double>(chart_char_count(text));
  return std::max(0.0, 0.5 * size * n + spacing * std::max(n - 1, 0.0));
}

// Prefers the measured width and falls back to the estimate when the sink returns nothing, a
// non-finite number or a negative one, so layout gets a usable width.
double chart_label_width(ChartSceneSink& sink, std::string_view text, const ChartTextStyle& style) {
  std::optional<double> w = chart_measure_label(sink, text, style);
  if (w && std::isfinite(*w) && *w >= 0) return *w;
  return chart_estimate_label_width(text, style.sizePx, style.letterSpacingPx);
}

namespace {

// The category text at i of the first series that has one; none when the label is the number.
std::optional<std::string_view> category_text(const std::vector<ChartPlottedSeries>& series, uint64_t i) {
  for (const ChartPlottedSeries& s : series) {
    // The returned view borrows the text from the series, which must outlive it.
    if (s.view->categories.size() > i) return std::string_view(s.view->categories[i]);
  }
  return std::nullopt;
}

}  // namespace

// Without a text the label is the one-based position, so index 0 reads "1".
std::string chart_category_label(const std::vector<ChartPlottedSeries>& series, uint64_t i) {
  if (auto t = category_text(series, i)) return std::string(*t);
  return std::to_string(i + 1);
}

// y grows downwards, so the vertical case is flipped: a fraction of 0.25 in a plot at y = 10 with
// height 200 lands at 10 + 0.75 * 200 = 160.
double chart_axis_position(const ChartAxisScale& scale, const ChartPlotRect& r, bool horizontal, double v) {
  const double f = chart_scale_fraction(scale, v);
  return horizontal ? r.x + f * r.width : r.y + (1 - f) * r.height;
}

// Collects label widths and line counts first, then turns them into insets for either orientation.
// A hidden axis contributes no labels and gets the fixed small inset; without a context the insets
// keep their defaults.
ChartPlotInsets chart_measure_axis_insets(ChartCanvas& canvas, const ChartPlotContext* cp, double frame_width) {
  if (!cp) return ChartPlotInsets{};
  const ChartPlotContext& c = *cp;
  ChartSceneSink& sink = canvas.sink;
  const ChartTextStyle value_style = chart_axis_label_style(c.valueAxis, c);
  const ChartTextStyle cat_style = chart_axis_label_style(c.categoryAxis, c);
  const double sV = value_style.sizePx, sC = cat_style.sizePx;
  const bool bar = c.chartType == "bar";

  std::vector<double> value_widths;
  if (!(c.valueAxis && c.valueAxis->hidden)) {
    const ChartAxisScale scale = chart_value_scale(c);
    const OptText nf = c.valueAxis ? c.valueAxis->numberFormat : std::nullopt;
    const std::vector<double> ticks = major_ticks(scale, c.valueAxis);
    // One number of decimals for the whole axis, derived from all ticks together, here and again
    // when drawing.
    const int decimals = chart_tick_decimals(ticks, scale.percent);
    for (double t : ticks) {
      value_widths.push_back(
          chart_label_width(sink, chart_label_number_text(nf, t, scale.percent, decimals), value_style));
    }
  }
  bool has_categories = false;
  double widest_line = 0;
  size_t max_lines = 1;
  if (!(c.categoryAxis && c.categoryAxis->hidden)) {
    // The scan is capped, so categories past the limit do not affect the margins.
    const uint64_t n = std::min(chart_category_count(c), kChartScanPoints);
    has_categories = n > 0;
    for (uint64_t i = 0; i < n; ++i) {
      const std::optional<std::string_view> text = category_text(c.series, i);
      if (!bar) {
        // Only the line count matters here; numbered labels have one line.
        if (text) max_lines = std::max<size_t>(max_lines, std::count(text->begin(), text->end(), '\n') + 1);
        continue;
      }
      const std::string label = text ? std::string(*text) : std::to_string(i + 1);
      const std::vector<std::string_view> lines = chart_split_lines(label);
      max_lines = std::max(max_lines, lines.size());
      for (std::string_view l : lines) widest_line = std::max(widest_line, chart_label_width(sink, chart_trim(l), cat_style));
    }
  }
  // Height of the tallest category label in font sizes: 1 for one line, 2.2 for two, 3.4 for
  // three.
  const double factor = 1 + 1.2 * static_cast<double>(max_lines - 1);
  const double tV = chart_text_present(c.valueAxisTitle) ? 1.4 * sV : 0;
  // Uses the value label size for the category title as well, because `chart_draw_value_axis`
  // draws both titles in the value style.
  const double tC = chart_text_present(c.categoryAxisTitle) ? 1.4 * sV : 0;
  const bool has_values = !value_widths.empty();

  ChartPlotInsets out;
  double o = 0;
  if (bar) {
    out.left = tC + (has_categories ? widest_line + 9.5 + gap(sC) : 14.1);
    out.bottom = tV + (has_values ? gap(sV) + 9.5 + sV : 14.1);
    out.top = 4.6;
    // Labels are centred on their ticks, so half of the last one can stick out to the right. A
    // width of 30 gives o = 15, hence `right` = 19.6 and `rightWithLegend` = 15.
    o = has_values ? 0.5 * value_widths.back() : 0;
  } else {
    // Only these two types have a numeric x axis. Its last label is measured in the body style,
    // which is also what `chart_draw_x_axis_labels` draws with.
    if ((c.chartType == "scatter" || c.chartType == "bubble") && !(c.xAxis && c.xAxis->hidden)) {
      const ChartAxisScale xs = chart_x_value_scale(c, frame_width);
      const std::vector<double> ticks = major_ticks(xs, c.xAxis);
      if (!ticks.empty()) {
        const OptText nf = c.xAxis ? c.xAxis->numberFormat : std::nullopt;
        const int decimals = chart_tick_decimals(ticks, xs.percent);
        o = 0.5 * chart_label_width(sink, chart_label_number_text(nf, ticks.back(), xs.percent, decimals),
                                    c.bodyStyle);
      }
    }
    double widest = 0;
    for (double w : value_widths) widest = std::max(widest, w);
    out.left = tV + (has_values ? widest + 9.5 + gap(sV) : 14.1);
    // The top label reaches about half its height above the plot: size 12 needs 5.3, while size 10
    // would need 4.3 and gets the minimum of 4.6.
    out.top = has_values ? std::max(0.5 * sV - 0.7, 4.6) : 4.6;
    out.bottom = tC + (has_categories ? factor * sC + gap(sC) + 9.5 : 14.1);
  }
  out.right = 4.6 + o;
  out.rightWithLegend = o;
  return out;
}

// Draws minor grid lines, then major ones with labels and tick marks, then edges and titles, so
// that edges lie over the grid. A secondary axis sits on the opposite side of the plot.
void chart_draw_value_axis(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlotRect& r) {
  const bool horizontal = c.chartType == "bar";
  const ChartAxisScale scale = chart_value_scale(c);
  const ChartTextStyle style = chart_axis_label_style(c.valueAxis, c);
  const double sV = style.sizePx;
  const ChartAxisView* va = c.valueAxis;
  bool major = true, minor = false, hidden = false;
  OptText nf;
  if (va) {
    major = va->majorGridlines && !(va->majorGridlineLine && va->majorGridlineLine->none);
    // Minor lines need an explicit unit, so `va` and its `minorUnit` can be dereferenced below
    // whenever `minor` is true.
    minor = va->minorGridlines && !(va->minorGridlineLine && va->minorGridlineLine->none) && va->minorUnit;
    hidden = va->hidden;
    nf = va->numberFormat;
  }
  double M, N;
  // M is where the axis line lies across its own direction, and N is the sign that points away
  // from the plot.
  if (horizontal) {
    M = c.secondary ? r.y : r.y + r.height;
    N = c.secondary ? -1 : 1;
  } else {
    M = c.secondary ? r.x + r.width : r.x;
    N = c.secondary ? 1 : -1;
  }
  auto gridline = [&](double p, double width) {
    if (horizontal) {
      chart_emit_line(canvas, kGridColour, p, r.y, p, r.y + r.height, width);
    } else {
      chart_emit_line(canvas, kGridColour, r.x, p, r.x + r.width, p, width);
    }
  };
  if (minor) {
    for (double t : chart_axis_ticks(scale, true, *va->minorUnit)) {
      gridline(chart_axis_position(scale, r, horizontal, t), 0.25);
    }
  }
  double outward = 0, inward = 0;
  bool marks = false;
  if (va && va->majorTickMark) {
    const std::string_view m = *va->majorTickMark;
    if (m == "out") {
      outward = 7, marks = true;
    } else if (m == "in") {
      inward = 7, marks = true;
    } else if (m == "cross") {
      // Half the length on each side, so a crossing mark is as long as the others.
      outward = inward = 3.5, marks = true;
    }
  }
  const std::vector<double> ticks = major_ticks(scale, va);
  const int decimals = chart_tick_decimals(ticks, scale.percent);
  double widest = 0;
  for (size_t k = ticks.size(); k-- > 0;) {
    // A full canvas ends the whole function, so edges and titles are left out as well.
    if (canvas.exhausted()) return;
    const double t = ticks[k];
    const double p = chart_axis_position(scale, r, horizontal, t);
    if (major) gridline(p, 0.5);
    // A hidden axis keeps its grid lines but loses labels and tick marks.
    if (hidden) continue;
    const std::string text = chart_label_number_text(nf, t, scale.percent, decimals);
    const double W = chart_label_width(canvas.sink, text, style);
    if (horizontal) {
      const double y = c.secondary ? r.y - gap(sV) - 0.25 * sV : r.y + r.height + gap(sV) + 0.75 * sV;
      // The box is twice the label's width and centred on the tick: p = 100 and W = 30 span 70 to
      // 130.
      chart_emit_text(canvas, text, style, 1, p - W, y, 2 * W, 0);
    } else {
      // On the left the box starts a full label width before the gap, so labels of different
      // widths end at the same x.
      const double x = c.secondary ? r.x + r.width + gap(sV) : r.x - gap(sV) - W;
      chart_emit_text(canvas, text, style, 0, x, p + 0.25 * sV, W, 0);
    }
    if (marks) {
      // For a left axis at M = 50 with outward marks, N is -1 and the mark runs from 43 to 50.
      const double a = M + outward * N, b = M - inward * N;
      if (horizontal) {
        chart_emit_line(canvas, kAxisColour, p, a, p, b, 1);
      } else {
        chart_emit_line(canvas, kAxisColour, a, p, b, p, 1);
      }
    }
    // Kept for the rotated title, which has to clear the widest label.
    widest = std::max(widest, W);
  }

  // The secondary axis draws just its own edge; the other edge and both titles belong to the
  // primary pass.
  if (c.secondary) {
    if (horizontal) {
      edge(canvas, va, r.x, r.y, r.x + r.width, r.y);
    } else {
      edge(canvas, va, r.x + r.width, r.y, r.x + r.width, r.y + r.height);
    }
    return;
  }
  // The left edge takes the style of the vertical axis and the bottom edge that of the horizontal
  // one, which is the value axis in a bar chart.
  edge(canvas, horizontal ? c.categoryAxis : va, r.x, r.y, r.x, r.y + r.height);
  edge(canvas, horizontal ? va : c.categoryAxis, r.x, r.y + r.height, r.x + r.width, r.y + r.height);

  const double sH = horizontal ? sV : chart_axis_label_style(c.categoryAxis, c).sizePx;
  // Baseline of the title below the bottom labels: with both sizes at 10 the gap is 13, so it lies
  // 13 + 10 + 10 = 33 under the plot.
  const double B = r.y + r.height + gap(sH) + sH + sV;
  if (!horizontal) {
    if (chart_text_present(c.valueAxisTitle)) {
      // The turned text gets a box as long as the plot is high, centred to the left of the widest
      // label; hence the half height taken off x.
      chart_emit_text(canvas, *c.valueAxisTitle, style, 1, r.x - gap(sV) - widest - 0.7 * sV - r.height / 2,
                      r.y + r.height / 2 + 0.34 * sV, r.height, -90);
    }
    if (chart_text_present(c.categoryAxisTitle)) chart_emit_text(canvas, *c.categoryAxisTitle, style, 0, r.x, B, r.width, 0);
  } else {
    if (chart_text_present(c.valueAxisTitle)) chart_emit_text(canvas, *c.valueAxisTitle, style, 0, r.x, B, r.width, 0);
    if (chart_text_present(c.categoryAxisTitle)) {
      // In a bar chart the category title lies flat above the plot, starting 4 inside the left
      // margin and ending at the plot's right edge.
      chart_emit_text(canvas, *c.categoryAxisTitle, style, 0, r.x - r.left + 4, r.y - 5, r.width + r.left - 4, 0);
    }
  }
}

void chart_draw_x_axis_labels(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlotRect& r,
                              const ChartAxisScale& xs) {
  if (c.xAxis && c.xAxis->hidden) return;
  // Labels are drawn only if some series has a point with both a finite x and a value; one such
  // point ends the search.
  bool any = false;
  for (const ChartPlottedSeries& s : c.series) {
    const uint64_t k = std::min<uint64_t>(s.view->xValues.size(), kChartScanPoints);
    for (uint64_t i = 0; i < k && !any; ++i) {
      any = std::isfinite(s.view->xValues[i]) && chart_point_value(s, i).has_value();
    }
    if (any) break;
  }
  if (!any) return;
  const double sB = c.bodyStyle.sizePx;
  const OptText nf = c.xAxis ? c.xAxis->numberFormat : std::nullopt;
  const std::vector<double> ticks = major_ticks(xs, c.xAxis);
  const int decimals = chart_tick_decimals(ticks, xs.percent);
  for (double t : ticks) {
    if (canvas.exhausted()) return;
    const std::string text = chart_label_number_text(nf, t, xs.percent, decimals);
    const double W = chart_label_width(canvas.sink, text, c.bodyStyle);
    const double f = chart_scale_fraction(xs, t);
    // The same centred box and baseline offset as the value labels of a bar chart, but in the body
    // style.
    chart_emit_text(canvas, text, c.bodyStyle, 1, r.x + f * r.width - W, r.y + r.height + gap(sB) + 0.75 * sB, 2 * W, 0);
  }
}

}  // namespace qp::render::chart
