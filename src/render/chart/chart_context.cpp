/*
 * Answers what a plot group's drawings ask about a point: its override, value, colour and place in
 * a stack. Value and colour both start from chart_point_override, which relies on the sorted index
 * list made by chart_budget_series. Stacks build on those values in two ways, one category across
 * all series, or one series after another with running sums kept in ChartStackRunner.
 */
#include "render/chart/chart_context.h"

#include <algorithm>
#include <cmath>

namespace qp::render::chart {

// An override without an index applies to every point, and the one earlier in the list wins. If
// point 2 has an override at position 4 and an unindexed one stands at position 1, position 1 is
// used. The pointer refers into the series view.
const ChartPointOverride* chart_point_override(const ChartPlottedSeries& s, uint64_t i) {
  auto it = std::lower_bound(s.indexed.begin(), s.indexed.end(), i,
                             [](const std::pair<uint64_t, uint64_t>& e, uint64_t v) { return e.first < v; });
  std::optional<uint64_t> pos;
  if (it != s.indexed.end() && it->first == i) {
    pos = it->second;
    if (s.firstUnindexed && *s.firstUnindexed < *pos) pos = s.firstUnindexed;
  } else {
    pos = s.firstUnindexed;
  }
  if (!pos || *pos >= s.view->points.size()) return nullptr;
  return &s.view->points[*pos];
}

// An override's value hides the series value even when it is not finite; the point then has no
// value at all.
std::optional<double> chart_point_value(const ChartPlottedSeries& s, uint64_t i) {
  std::optional<double> v;
  const ChartPointOverride* o = chart_point_override(s, i);
  if (o && o->value) {
    v = o->value;
  } else if (i < s.view->values.size()) {
    v = s.view->values[i];
  }
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::string chart_series_color(const ChartPlottedSeries& s, uint64_t i, uint64_t palette_index) {
  const ChartPointOverride* o = chart_point_override(s, i);
  if (o && o->color) return chart_color_text(*o->color);
  if (!s.view->color.empty()) return chart_color_text(s.view->color);
  // The mask wraps the index over the eight palette entries, so 9 gives entry 1. It works only
  // while the palette's size is a power of two.
  return std::string(kChartDefaultPalette[palette_index & 7]);
}

std::string chart_category_color(OptText color, uint64_t palette_index) {
  if (color && !color->empty()) return chart_color_text(*color);
  return std::string(kChartDefaultPalette[palette_index & 7]);
}

std::string_view chart_grouping(const ChartPlotContext& c) {
  if (c.group && c.group->grouping) return *c.group->grouping;
  if (!c.series.empty() && c.series.front().view->grouping) return *c.series.front().view->grouping;
  return "clustered";
}

bool chart_is_stacked(const ChartPlotContext& c) {
  const std::string_view g = chart_grouping(c);
  return g == "stacked" || g == "percentStacked";
}

// Positive and negative values pile up separately from zero: 3, -2, 4 give [0, 3], [0, -2], [3,
// 7]. A missing value yields an interval without height, which keeps the result aligned with the
// series.
std::vector<ChartStackInterval> chart_stack_intervals(const ChartPlotContext& c, uint64_t k) {
  const std::string_view g = chart_grouping(c);
  const bool percent = g == "percentStacked";
  const bool stacked = percent || g == "stacked";
  double total = 0;
  if (percent) {
    for (const ChartPlottedSeries& s : c.series) {
      if (auto v = chart_point_value(s, k)) total += std::fabs(*v);
    }
  }
  std::vector<ChartStackInterval> out;
  out.reserve(c.series.size());
  double top = 0, bottom = 0;
  for (const ChartPlottedSeries& s : c.series) {
    double v = chart_point_value(s, k).value_or(0.0);
    if (!stacked) {
      out.push_back({0, v});
      continue;
    }
    // The total sums absolute values, so 1, -1, 2 become 0.25, -0.25, 0.5; a total of 0 gives 0
    // instead of a division by zero.
    if (percent) v = total > 0 ? v / total : 0;
    if (v < 0) {
      out.push_back({bottom, bottom + v});
      bottom += v;
    } else {
      out.push_back({top, top + v});
      top += v;
    }
  }
  return out;
}

// Keeps a reference to the context, which must outlive the runner. Percent totals need all series,
// so they are summed before the first interval is made.
ChartStackRunner::ChartStackRunner(const ChartPlotContext& c, uint64_t m)
    : context_(c), percent_(chart_grouping(c) == "percentStacked"), top_(m, 0.0), bottom_(m, 0.0), out_(m) {
  if (!percent_) return;
  total_.assign(m, 0.0);
  for (const ChartPlottedSeries& s : c.series) {
    for (uint64_t k = 0; k < m; ++k) {
      if (auto v = chart_point_value(s, k)) total_[k] += std::fabs(*v);
    }
  }
}

// Call at most once per series, as the index is not checked. The returned vector is overwritten by
// the next call, so copy what must last.
const std::vector<ChartStackInterval>& ChartStackRunner::next_series() {
  const ChartPlottedSeries& s = context_.series[series_++];
  for (size_t k = 0; k < out_.size(); ++k) {
    double v = chart_point_value(s, k).value_or(0.0);
    if (percent_) v = total_[k] > 0 ? v / total_[k] : 0;
    if (v < 0) {
      out_[k] = {bottom_[k], bottom_[k] + v};
      bottom_[k] += v;
    } else {
      out_[k] = {top_[k], top_[k] + v};
      top_[k] += v;
    }
  }
  return out_;
}

// Point overrides do not count, so one with an index past these lists adds no category.
uint64_t chart_series_length(const ChartSeriesView& v) {
  return std::max({v.categories.size(), v.values.size(), v.xValues.size(), v.bubbleSizes.size()});
}

uint64_t chart_category_count(const ChartPlotContext& c) {
  uint64_t n = 0;
  for (const ChartPlottedSeries& s : c.series) n = std::max(n, chart_series_length(*s.view));
  return n;
}

}  // namespace qp::render::chart
