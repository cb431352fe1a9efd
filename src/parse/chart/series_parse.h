// The series reader: the "ser" children of one plot-group element into ChartSeries, one step
// per series, within the chart's series and point allowances.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/chart/chart_series.h"
#include "parse/chart/limits.h"
#include "parse/chart/markup_readers.h"

namespace qp::parse {

// The state of reading the series of one plot group.
struct ChartSeriesReader {
  const ChartNodes* children = nullptr;  // the group element's children
  size_t next_child = 0;                 // where the search for the next "ser" resumes
  uint64_t position = 0;                 // position of the next series within the group
  uint64_t remaining = 0;                // series still allowed for this group
  ChartAllowances* allowances = nullptr;
  bool varies_by_point = false;
  const std::vector<std::string>* axis_ids = nullptr;
  const std::optional<std::string>* grouping = nullptr;
};

// The next series, or none at the end (no series left to allow, or no "ser" child left).
std::optional<ChartSeries> chart_parse_series(ChartSeriesReader& reader);

// Colour and context that a "dPt" takes its colour from when it has no fill of its own.
struct ChartPointContext {
  const std::optional<std::string>* series_color = nullptr;
  bool varies_by_point = false;
  uint64_t series_position = 0;
};

// One "dPt"; none when its "idx" child holds no readable index.
std::optional<ChartPoint> chart_parse_data_point(const ChartNode& d_pt,
                                                 const ChartPointContext& context);

}  // namespace qp::parse
