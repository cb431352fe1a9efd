// The plot-group reader: chart-kind children of the plot area ("barChart", "pie3DChart" ...)
// into ChartPlotGroup records with their series.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/chart/chart_plot_group.h"
#include "parse/chart/limits.h"
#include "parse/chart/markup_readers.h"

namespace qp::parse {

// The name with every "3DChart" replaced by "Chart".
std::string chart_flat_kind_name(std::string_view local_name);

// The chartType text of a plot-area child; none when it is not a chart kind.
std::optional<std::string> chart_group_kind(const ChartNode& element);

// True unless the first "varyColors" child has the value "false" or "0".
bool chart_vary_colors_flag(const ChartNodes& children);

// True when the group's points take one colour each: pie, pie-of-pie and doughnut groups, and
// bar groups with exactly one "ser", when their vary-colours flag is set.
bool chart_varies_by_point(const ChartNode& group);

// Appends one group per element, in order, drawing on the allowances.
void chart_parse_plot_groups(const std::vector<const ChartNode*>& groups,
                             ChartAllowances& allowances, std::vector<ChartPlotGroup>& out);

}  // namespace qp::parse
