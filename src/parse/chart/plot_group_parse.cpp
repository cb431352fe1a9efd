/*
 * Builds one plot-group record per chart-kind element. The axis ids, the grouping and the choice
 * of per-point colours are settled first, because the series reader borrows them; the series are
 * then pulled one at a time until the reader returns none, and the other settings are read from
 * the same children. One allowances object passes through all the groups, so what an earlier group
 * uses up is not there for a later one.
 */
#include "parse/chart/plot_group_parse.h"

#include <initializer_list>

#include "parse/chart/data_label_parse.h"
#include "parse/chart/series_parse.h"

namespace qp::parse {

// Copies the text between matches and writes "Chart" for each match. In "bar3DChart" the match is
// at 3, so "bar" and "Chart" are appended, `at` becomes 10 and the tail is empty, giving
// "barChart".
std::string chart_flat_kind_name(std::string_view name) {
  static constexpr std::string_view k3d = "3DChart";
  std::string out;
  out.reserve(name.size());
  size_t at = 0;
  for (size_t hit = name.find(k3d); hit != std::string_view::npos; hit = name.find(k3d, at)) {
    out.append(name.substr(at, hit - at)).append("Chart");
    at = hit + k3d.size();
  }
  out.append(name.substr(at));
  return out;
}

std::optional<std::string> chart_group_kind(const ChartNode& element) {
  const std::string n = chart_flat_kind_name(chart_local_name(element));
  if (n == "barChart") {
    // Only the exact value "bar" selects "bar"; any other value falls to "column".
    return chart_value_of(chart_find_child(element.children, "barDir")) == "bar" ? "bar"
                                                                                 : "column";
  }
  static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
      {"pieChart", "pie"},         {"lineChart", "line"},       {"areaChart", "area"},
      {"radarChart", "radar"},     {"stockChart", "stock"},     {"ofPieChart", "ofPie"},
      {"bubbleChart", "bubble"},   {"scatterChart", "scatter"}, {"surfaceChart", "surface"},
      {"doughnutChart", "doughnut"},
  };
  // The name was flattened first, so "pie3DChart" finds "pie". An unlisted name gives none, and
  // parse_group then still returns a group, just without a chart type.
  for (const auto& [name, kind] : kKinds) {
    if (n == name) return std::string(kind);
  }
  return std::nullopt;
}

bool chart_vary_colors_flag(const ChartNodes& children) {
  const ChartNode* vary = chart_find_child(children, "varyColors");
  if (!vary) return true;
  auto v = chart_value(*vary);
  // An element without a value counts as on, because an empty optional is unequal to both words.
  return !(v == "false" || v == "0");
}

// Narrower than the group's varyColors field, which keeps the bare flag: a line group with the
// flag on has varyColors true, yet its points do not vary here.
bool chart_varies_by_point(const ChartNode& group) {
  if (!chart_vary_colors_flag(group.children)) return false;
  const std::string n = chart_flat_kind_name(chart_local_name(group));
  if (n == "pieChart" || n == "ofPieChart" || n == "doughnutChart") return true;
  if (n != "barChart") return false;
  size_t series = 0;
  for (const ChartNode& c : group.children) {
    // The second "ser" settles the answer, so later children are not visited.
    if (chart_local_name(c) == "ser" && ++series > 1) return false;
  }
  return series == 1;
}

namespace {

// A "dLbls" that is not deleted ("delete" exactly "1"), or that has no children, shows labels.
bool labels_switched_on(const ChartNode* d_lbls) {
  if (!d_lbls) return false;
  if (d_lbls->children.empty()) return true;
  return chart_value_of(chart_find_child(d_lbls->children, "delete")) != "1";
}

// The group's own "dLbls" is asked first; if it does not switch labels on, one series that does is
// enough.
bool show_data_labels(const ChartNodes& children) {
  if (labels_switched_on(chart_find_child(children, "dLbls"))) return true;
  size_t seen = 0;
  for (const ChartNode& c : children) {
    if (chart_local_name(c) != "ser") continue;
    // The old count is compared, so with a limit of 2 the first two series are examined and the
    // third ends the loop.
    if (seen++ == kChartLabelSwitchSeriesMax) break;
    if (labels_switched_on(chart_find_child(c.children, "dLbls"))) return true;
  }
  return false;
}

ChartPlotGroup parse_group(const ChartNode& g, ChartAllowances& allowances) {
  const ChartNodes& kids = g.children;
  ChartPlotGroup group;
  group.grouping = chart_child_word(kids, "grouping", {"standard", "stacked", "clustered", "percentStacked"});
  for (const ChartNode& c : kids) {
    // The limit counts ids kept, so an "axId" with a missing or empty value uses up no place.
    if (group.axisIds.size() == kChartAxisIdsMax) break;
    if (chart_local_name(c) != "axId") continue;
    auto v = chart_value(c);
    if (v && !v->empty()) group.axisIds.emplace_back(*v);
  }
  const bool varies = chart_varies_by_point(g);

  ChartSeriesReader reader;
  reader.children = &kids;
  reader.remaining = allowances.series;
  reader.allowances = &allowances;
  reader.varies_by_point = varies;
  // The reader holds pointers into `group` and copies from them for each series, so both fields
  // must be filled before the first call.
  reader.axis_ids = &group.axisIds;
  reader.grouping = &group.grouping;
  while (auto s = chart_parse_series(reader)) group.series.push_back(std::move(*s));
  // Charges the series actually produced. `remaining` would overcount, since the call that finds
  // no further "ser" also lowers it: with 10 allowed and 3 present it ends at 6, not 7.
  allowances.take_series(group.series.size());

  group.chartType = chart_group_kind(g);
  group.overlap = chart_child_number(kids, "overlap");
  group.gapWidth = chart_child_number(kids, "gapWidth");
  group.varyColors = chart_vary_colors_flag(kids);
  group.firstSliceAngle = chart_child_number(kids, "firstSliceAng");
  group.holeSize = chart_child_number(kids, "holeSize");
  group.showDataLabels = show_data_labels(kids);
  group.scatterStyle = chart_child_word(kids, "scatterStyle",
                                  {"none", "line", "marker", "smooth", "lineMarker", "smoothMarker"});
  group.radarStyle = chart_child_word(kids, "radarStyle", {"standard", "marker", "filled"});
  group.bubbleScale = chart_child_number(kids, "bubbleScale");
  group.sizeRepresents = chart_child_word(kids, "sizeRepresents", {"area", "w"});
  group.wireframe = chart_optional_flag(kids, "wireframe");
  group.hiLowLines = chart_find_child(kids, "hiLowLines") != nullptr;
  group.upDownBars = chart_find_child(kids, "upDownBars") != nullptr;
  group.marker = chart_optional_flag(kids, "marker");
  // Read after the series, so the labels of the series draw on the allowances before those of the
  // group.
  group.dataLabels = chart_parse_data_labels(chart_find_child(kids, "dLbls"), allowances);
  return group;
}

}  // namespace

void chart_parse_plot_groups(const std::vector<const ChartNode*>& groups,
                             ChartAllowances& allowances, std::vector<ChartPlotGroup>& out) {
  // The pointers are dereferenced unchecked, so none of them may be null.
  for (const ChartNode* g : groups) out.push_back(parse_group(*g, allowances));
}

}  // namespace qp::parse
