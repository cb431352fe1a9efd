// Every bound of the chart readers, in one place. Work per chart part is bounded by these
// whatever the markup holds; nothing here is reported when a bound cuts the input short.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qp::parse {

// Series allowed in one chart part, over all its plot groups.
inline constexpr uint64_t kChartSeriesAllowance = 1024;
// Point allowance of one chart part: examined "dPt", "pt" and "dLbl" elements, gap slots of
// cache lists and automatic point colours all draw on it.
inline constexpr uint64_t kChartPointAllowance = 200000;
// Elements examined per list ("dPt", "pt", "dLbl") and slots per cache list.
inline constexpr uint64_t kChartListMax = 100000;
// Plot groups (chart-kind children of the plot area) read per chart.
inline constexpr size_t kChartPlotGroupsMax = 64;
// Axis elements kept in the axis list.
inline constexpr size_t kChartAxisListMax = 128;
// Axis ids kept per plot group.
inline constexpr size_t kChartAxisIdsMax = 16;
// Point labels kept per data-label element (more are examined and charged, then dropped).
inline constexpr size_t kChartPointLabelsMax = 4096;
// "ser" children looked at by the data-label switch of a plot group.
inline constexpr size_t kChartLabelSwitchSeriesMax = 1024;
// Levels below an element that a search looks at (each child being level 1).
inline constexpr uint32_t kChartSearchDepth = 64;
// "t" elements collected for one title or label text.
inline constexpr size_t kChartTextRunsMax = 100000;
// Gradient stops whose colours the chart-area fill reads.
inline constexpr size_t kChartGradientStopsMax = 10;
// Bounds of the element view that the package reader builds for a chart part.
inline constexpr uint64_t kChartViewNodeBudget = 500000;

// The two counters of one chart part read. Both only decrease and never go below 0.
struct ChartAllowances {
  uint64_t series = kChartSeriesAllowance;
  uint64_t points = kChartPointAllowance;

  void take_points(uint64_t n) { points = n >= points ? 0 : points - n; }
  void take_series(uint64_t n) { series = n >= series ? 0 : series - n; }
};

}  // namespace qp::parse
