/*
 * Divides a chart's frame among the title, legend and plots, and passes each part to the code that
 * draws it. Plot contexts are built first and measured for axis insets. The insets and title band
 * then feed the legend layout, and the room the legend reports back fixes the plot rectangle that
 * the contexts share. The order matters because each step reads numbers from the one before. The
 * contexts hold pointers into the chart input, so the input must outlive them.
 */
#include "render/chart/chart_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/chart/chart_legend.h"
#include "render/chart/chart_plot.h"

namespace qp::render::chart {

namespace {

double frame_value(double v) { return std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : 0.0; }

std::string hex_colour(const uint8_t* channels, size_t n) {
  std::string out = "#";
  char buf[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof(buf), "%02X", channels[i]);
    out += buf;
  }
  return out;
}

bool is_polar(std::string_view t) { return t == "pie" || t == "doughnut" || t == "ofPie" || t == "radar"; }
// Two value axes differ when both exist and their ids differ (a missing id differs from a
// present one).
bool axes_differ(const ChartAxisView* a, const ChartAxisView* b) { return a && b && a->id != b->id; }

// The view matched by one id: none when no view or more than one has it.
const ChartAxisView* axis_by_id(const std::vector<ChartAxisView>& axes, std::string_view id) {
  const ChartAxisView* found = nullptr;
  for (const ChartAxisView& a : axes) {
    if (a.id && *a.id == id) {
      if (found) return nullptr;
      found = &a;
    }
  }
  return found;
}

struct GroupAxes {
  const ChartAxisView* category = nullptr;
  const ChartAxisView* value = nullptr;
  const ChartAxisView* x = nullptr;
};

GroupAxes group_axes(const ChartGeometryInput& in, const ChartPlotGroupView& g, std::string_view type) {
  GroupAxes out;
  // Keeps a null for an id that matches no single axis, so that matched[k] still belongs to
  // axisIds[k]; the scatter branch relies on those positions.
  std::vector<const ChartAxisView*> matched;
  for (const std::string& id : g.axisIds) matched.push_back(axis_by_id(in.axes, id));
  int categories = 0, values = 0;
  for (const ChartAxisView* a : matched) {
    if (!a) continue;
    if (a->kind == ChartAxisKind::Category || a->kind == ChartAxisKind::Date) {
      ++categories;
      out.category = a;
    } else if (a->kind == ChartAxisKind::Value) {
      ++values;
      out.value = a;
    }
  }
  // Only an unambiguous match counts: two ids that lead to category or date axes leave none, even
  // when the same id is listed twice.
  if (categories != 1) out.category = nullptr;
  if (type == "scatter" || type == "bubble") {
    out.value = nullptr;
    // Scatter and bubble go by position instead: the first id is x and the second the value axis,
    // each accepted only if it names a value axis. Equal ids give neither.
    const bool equal = g.axisIds.size() >= 2 && g.axisIds[0] == g.axisIds[1];
    if (!equal) {
      if (!matched.empty() && matched[0] && matched[0]->kind == ChartAxisKind::Value) out.x = matched[0];
      if (matched.size() >= 2 && matched[1] && matched[1]->kind == ChartAxisKind::Value) out.value = matched[1];
    }
  } else if (values != 1) {
    out.value = nullptr;
  }
  return out;
}

}  // namespace

// Reduces a fill to one flat colour, since the background is a single rectangle. Unsupported fills
// and gradients without usable colours become white, while the None kind gives no rectangle.
std::optional<std::string> chart_background_color(const ChartFillView& fill) {
  switch (fill.kind) {
    case ChartFillView::Kind::None:
      return std::nullopt;
    case ChartFillView::Kind::Solid:
      return std::string(fill.color);
    case ChartFillView::Kind::Pattern: {
      if (fill.foreground && fill.background) {
        auto a = color_parse_hex_rgb(*fill.foreground), b = color_parse_hex_rgb(*fill.background);
        if (!a || !b) return std::string(*fill.foreground);
        uint8_t mean[3];
        // Whole-number mean, rounded down: 255 and 0 give 127, written 7F.
        for (int i = 0; i < 3; ++i) mean[i] = static_cast<uint8_t>(((*a)[i] + (*b)[i]) / 2);
        return hex_colour(mean, 3);
      }
      if (fill.foreground) return std::string(*fill.foreground);
      if (fill.background) return std::string(*fill.background);
      return "#FFFFFF";
    }
    case ChartFillView::Kind::Gradient: {
      std::vector<std::array<uint8_t, 4>> colours;
      size_t at = 0;
      bool error = false;
      while (auto c = parse_hex_rgba_list_next(fill.colors, at, error)) colours.push_back(*c);
      if (error || colours.empty()) return "#FFFFFF";
      uint64_t alpha = 0, sums[3] = {0, 0, 0}, weighted[3] = {0, 0, 0};
      for (const auto& c : colours) {
        alpha += c[3];
        for (int i = 0; i < 3; ++i) {
          sums[i] += c[i];
          weighted[i] += uint64_t(c[i]) * c[3];
        }
      }
      const uint64_t n = colours.size();
      uint8_t out[4];
      // Weights channels by alpha so that transparent stops do not tint the result. Opaque red
      // with fully transparent blue gives red 255 * 255 / 255 = 255, blue 0 and alpha 255 / 2 =
      // 127. If every alpha is 0, the plain mean avoids a division by zero.
      for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(alpha ? weighted[i] / alpha : sums[i] / n);
      out[3] = static_cast<uint8_t>(alpha / n);
      return hex_colour(out, out[3] != 255 ? 4 : 3);
    }
    case ChartFillView::Kind::Unsupported:
      return "#FFFFFF";
  }
  return std::nullopt;
}

std::vector<ChartPlotContext> chart_plot_contexts(const ChartGeometryInput& in, ChartBudget& budget) {
  std::vector<ChartPlotContext> out;
  const ChartTextStyle body = chart_text_style(&in.text, 400, 10);
  // Without groups, the whole chart becomes one context with the chart's own type, series, range
  // and titles. Its category axis is the first axis that is not a value axis.
  if (in.groups.empty()) {
    ChartPlotContext c;
    c.chartType = in.chartType;
    c.series = chart_budget_series(in.series, budget);
    for (const ChartAxisView& a : in.axes) {
      if (a.kind != ChartAxisKind::Value) {
        c.categoryAxis = &a;
        break;
      }
    }
    c.valueRange = ChartValueRange{in.valueMin, in.valueMax};
    c.valueAxisTitle = in.valueAxisTitle;
    c.categoryAxisTitle = in.categoryAxisTitle;
    c.text = &in.text;
    c.bodyStyle = body;
    out.push_back(std::move(c));
    return out;
  }
  const size_t n = std::min(in.groups.size(), kChartMaxGroups);
  for (size_t i = 0; i < n; ++i) {
    const ChartPlotGroupView& g = in.groups[i];
    ChartPlotContext c;
    c.chartType = g.chartType ? *g.chartType : in.chartType;
    c.series = chart_budget_series(g.series, budget);
    c.group = &g;
    const GroupAxes axes = group_axes(in, g, c.chartType);
    c.categoryAxis = axes.category;
    c.valueAxis = axes.value;
    c.xAxis = axes.x;
    // A group that names no axes takes the chart-wide range and titles. Otherwise the titles come
    // from the axes resolved above, and the chart-wide range is not applied.
    if (g.axisIds.empty()) {
      c.valueRange = ChartValueRange{in.valueMin, in.valueMax};
      c.valueAxisTitle = in.valueAxisTitle;
      c.categoryAxisTitle = in.categoryAxisTitle;
    } else {
      if (c.valueAxis) c.valueAxisTitle = c.valueAxis->title;
      if (c.categoryAxis) c.categoryAxisTitle = c.categoryAxis->title;
    }
    c.text = &in.text;
    c.bodyStyle = body;
    // Compared with the first context only, which is never secondary itself. A value axis missing
    // on either side also gives false.
    c.secondary = !out.empty() && axes_differ(c.valueAxis, out.front().valueAxis);
    out.push_back(std::move(c));
  }
  return out;
}

void chart_build_geometry(const ChartGeometryInput& in, const ChartBox& frame, ChartSceneSink& sink) {
  const double X = frame_value(frame.x), Y = frame_value(frame.y), W = frame_value(frame.w), H = frame_value(frame.h);
  ChartCanvas canvas{sink};
  ChartBudget budget;
  const ChartTextView legend_view = chart_merge_text_view(in.legendText, in.text);
  const ChartTextStyle legend_style = chart_text_style(&legend_view, 400, 10);

  if (auto bg = chart_background_color(in.fill)) chart_emit_rect(canvas, *bg, X, Y, W, H);

  const bool has_title = chart_text_present(in.title);
  double band = 9.5;
  if (has_title) {
    const ChartTextView title_view = chart_merge_text_view(in.titleText, in.text);
    ChartTextStyle style = chart_text_style(&title_view, 600, 13);
    // Caps the size so that the title band, 1.22 * size + 9.5 + 12, takes at most half the height:
    // H = 60 gives (30 - 21.5) / 1.22, about 6.97. On very low frames the floor of 1 wins and the
    // band may exceed half.
    style.sizePx = std::min(style.sizePx, std::max(1.0, (0.5 * H - 9.5 - 12) / 1.22));
    chart_emit_text(canvas, *in.title, style, 1, X + 9.5, Y + 9.5 + 0.95 * style.sizePx, std::max(W - 19, 0.0), 0);
    band = 1.22 * style.sizePx + 9.5 + 12;
  }
  const double T = Y + band;

  const std::vector<ChartPlotContext> contexts = chart_plot_contexts(in, budget);

  ChartPlotInsets insets;
  bool measured = false;
  for (const ChartPlotContext& c : contexts) {
    if (is_polar(c.chartType) || c.secondary) continue;
    const ChartPlotInsets i = chart_measure_axis_insets(canvas, &c, W);
    // The first measurement replaces the default insets and later ones can only widen them, so one
    // rectangle leaves room for every measured context's axes.
    if (!measured) {
      insets = i;
      measured = true;
    } else {
      insets.left = std::max(insets.left, i.left);
      insets.top = std::max(insets.top, i.top);
      insets.right = std::max(insets.right, i.right);
      insets.bottom = std::max(insets.bottom, i.bottom);
      insets.rightWithLegend = std::max(insets.rightWithLegend, i.rightWithLegend);
    }
  }
  if (!measured) insets = chart_measure_axis_insets(canvas, nullptr, W);

  // Room for a bar chart's axis titles, and for a secondary value axis.
  double A = 0, S = 0;
  if (in.groups.empty()) {
    if (in.chartType == "bar" && chart_text_present(in.categoryAxisTitle)) A = 18;
  }
  // A moves the plot down and S narrows it. When a group's value axis differs from the first
  // context's, a bar group reserves A = 18 and other types S = 38.
  const ChartAxisView* first_value = contexts.empty() ? nullptr : contexts.front().valueAxis;
  for (const ChartPlotContext& c : contexts) {
    if (!c.group) continue;
    const bool bar = c.chartType == "bar";
    if (bar) {
      if (c.categoryAxis && chart_text_present(c.categoryAxis->title)) A = 18;
      if (in.axes.empty() && c.group->axisIds.empty() && chart_text_present(in.categoryAxisTitle)) A = 18;
      if (axes_differ(c.valueAxis, first_value)) A = 18;
    } else if (axes_differ(c.valueAxis, first_value)) {
      S = 38;
    }
  }

  ChartLegendInputs li;
  li.X = X, li.Y = Y, li.W = W, li.H = H;
  li.hasTitle = has_title;
  li.band = band;
  li.A = A;
  li.top = insets.top;
  li.bottom = insets.bottom;
  for (const ChartPlotContext& c : contexts) {
    if (!is_polar(c.chartType)) li.plotTakesAxes = true;
  }
  const ChartLegend legend = chart_legend_layout(in, li, legend_style, sink);
  const double L = legend.L, R = legend.R, Lh = legend.Lh;
  const std::string& P = legend.position;

  const double cn = P == "top" && Lh > 0 ? Lh + 12 : 0;
  const double fz = P == "bottom" && Lh > 0 ? Lh + 12 : 0;
  const double B = std::max(W - L - R, 0.0);
  ChartPlotRect plot;
  plot.left = insets.left;
  // An explicit layout gives x, y, width and height as fractions of the frame. It ignores insets
  // and legend room, and both sizes are at least 24.
  if (in.plotLayout) {
    const auto& l = *in.plotLayout;
    plot.x = X + l[0] * W;
    plot.y = Y + l[1] * H;
    plot.width = std::max(l[2] * W, 24.0);
    plot.height = std::max(l[3] * H, 24.0);
  } else {
    plot.x = X + L + insets.left;
    plot.y = std::min(A + T + cn + insets.top, Y + H);
    // Legend room at the right swaps the usual right inset and 9.5 margin for rightWithLegend.
    // With W = 400, R = 100, L = S = 0, a left inset of 40 and rightWithLegend 10, the width is
    // 300 - 40 - 10 = 250.
    plot.width = std::max(B - insets.left - (R > 0 ? insets.rightWithLegend : insets.right + 9.5) - S, 24.0);
    plot.height = std::max(Y + H - fz - insets.bottom - plot.y, 0.0);
  }
  const double F = Lh <= 0 ? Y + H : P == "bottom" ? Y + H - 9.5 - Lh - 12 : Y + H - 9.5;
  // The area left between title and legend, without the axis insets taken off; plots receive it
  // beside the inset rectangle.
  const ChartBox plot_frame{X + std::min(L, W), T + cn, B, std::max(F - (T + cn), 0.0)};

  for (const ChartPlotContext& c : contexts) {
    if (canvas.exhausted()) break;
    chart_build_plot(canvas, c, plot, plot_frame);
  }
  chart_draw_legend(canvas, legend, legend_style);
}

}  // namespace qp::render::chart
