/*
 * Reads one "ser" element per call, with the place in the group kept in a reader that the caller
 * holds between calls. Each call finds the next "ser", settles its explicit fill, and then reads
 * point overrides, categories, values and the rest. The point, cache and label readers share the
 * chart's allowances, so the order of these steps decides which data is kept when an allowance
 * runs short.
 */
#include "parse/chart/series_parse.h"

#include <algorithm>

#include "parse/chart/data_cache_parse.h"
#include "parse/chart/data_label_parse.h"
#include "parse/chart/text_parse.h"

namespace qp::parse {

// The colour comes from the point's own fill, else the series' explicit fill, else a default.
// `context.series_color` must point to an optional, which may itself be empty.
std::optional<ChartPoint> chart_parse_data_point(const ChartNode& d_pt,
                                                 const ChartPointContext& context) {
  ChartPoint point;
  if (const ChartNode* idx = chart_find_child(d_pt.children, "idx")) {
    point.index = xml_parse_u32(chart_value(*idx));
    // A point with no "idx" at all is kept without an index; only an unreadable one drops the
    // point.
    if (!point.index) return std::nullopt;
  }
  point.explosion = xml_parse_number(chart_value_of(chart_find_child(d_pt.children, "explosion")));
  if (auto own = chart_sppr_fill_color(d_pt)) {
    point.color = std::move(*own);
  } else if (*context.series_color) {
    point.color = **context.series_color;
  } else {
    // With varying colours the point of index 2 takes default colour 2, whatever its series;
    // otherwise, or without an index, it takes the colour of the series' position.
    const uint64_t k = context.varies_by_point && point.index
                           ? static_cast<uint64_t>(*point.index)
                           : context.series_position;
    point.color = chart_default_series_color(*d_pt.context, k);
  }
  return point;
}

namespace {

std::optional<ChartMarker> parse_marker(const ChartNode* marker) {
  if (!marker) return std::nullopt;
  ChartMarker m;
  if (auto symbol = chart_value_of(chart_find_child(marker->children, "symbol"))) {
    m.symbol = std::string(*symbol);
  }
  m.size = xml_parse_number(chart_value_of(chart_find_child(marker->children, "size")));
  m.color = chart_sppr_fill_color(*marker);
  // A marker with nothing readable in it is reported like a missing one.
  if (!m.symbol && !m.size && !m.color) return std::nullopt;
  return m;
}

}  // namespace

std::optional<ChartSeries> chart_parse_series(ChartSeriesReader& reader) {
  if (reader.remaining == 0) return std::nullopt;
  --reader.remaining;
  const ChartNodes& group = *reader.children;
  // `next_child` counts all children but `position` only series: for the children axId, ser, ser,
  // the first call returns position 0 and leaves `next_child` at 2.
  while (reader.next_child < group.size() &&
         chart_local_name(group[reader.next_child]) != "ser") {
    ++reader.next_child;
  }
  if (reader.next_child == group.size()) return std::nullopt;
  const ChartNode& e = group[reader.next_child++];
  const uint64_t position = reader.position++;
  ChartAllowances& allowances = *reader.allowances;
  const ChartNodes& kids = e.children;

  const ChartNode* x_el = chart_find_child(kids, "xVal");
  const ChartNode* cat_el = chart_find_child(kids, "cat");
  const ChartNode* val_el = chart_find_child(kids, "val");
  if (!val_el) val_el = chart_find_child(kids, "yVal");

  ChartSeries s;
  s.marker = parse_marker(chart_find_child(kids, "marker"));
  // Kept apart from s.color, which is never empty once the default is filled in; the points need
  // to know whether the series has a fill of its own.
  const std::optional<std::string> series_color = chart_sppr_fill_color(e);

  // Per-point overrides, charged one unit per examined "dPt".
  {
    const uint64_t m = std::min(allowances.points, kChartListMax);
    uint64_t examined = 0;
    std::vector<ChartPoint> points;
    const ChartPointContext context{&series_color, reader.varies_by_point, position};
    for (const ChartNode& child : kids) {
      if (examined == m) break;
      if (chart_local_name(child) != "dPt") continue;
      // Counted before parsing, so a dropped point is charged too and the work stays bounded by
      // `m`.
      ++examined;
      if (auto p = chart_parse_data_point(child, context)) points.push_back(std::move(*p));
    }
    allowances.take_points(examined);
    if (!points.empty()) s.points = std::move(points);
  }

  // Categories; an x element without a category element gives both texts and x values.
  bool x_read = false;
  if (x_el && !cat_el) {
    std::vector<double> xs;
    // Set whatever the outcome, so that the x element is not read a second time below, even if
    // this read yields no numbers.
    x_read = true;
    if (chart_parse_number_text_cache(*x_el, allowances, s.categories, xs) && !xs.empty()) {
      s.xValues = std::move(xs);
    }
  } else if (cat_el) {
    s.categories = chart_parse_category_cache(*cat_el, allowances);
  }
  s.values = chart_parse_number_cache(val_el, allowances);
  // Reached with an x element only when a category element exists too; the texts then come from
  // "cat" and the numbers from "xVal".
  if (!x_read) {
    std::vector<double> xs = chart_parse_number_cache(x_el, allowances);
    if (!xs.empty()) s.xValues = std::move(xs);
  }
  s.name = chart_element_text(chart_find_child(kids, "tx"));
  // Uses the same position as the point context, so a point without a fill that does not vary gets
  // the series' default number.
  s.color = series_color ? *series_color : chart_default_series_color(*e.context, position);
  s.index = xml_parse_u32(chart_value_of(chart_find_child(kids, "idx")));
  s.order = xml_parse_u32(chart_value_of(chart_find_child(kids, "order")));
  // Prefers the same element as the categories above, so formula and texts have one source.
  s.categoryFormula = chart_parse_formula(cat_el ? cat_el : x_el);
  s.valueFormula = chart_parse_formula(val_el);
  s.valueFormat = chart_parse_value_format(val_el);
  if (!reader.axis_ids->empty()) s.axisIds = *reader.axis_ids;
  s.grouping = *reader.grouping;
  if (chart_value_of(chart_find_child(kids, "smooth")) == "1") s.smooth = true;
  if (const ChartNode* bubbles = chart_find_child(kids, "bubbleSize")) {
    std::vector<double> sizes = chart_parse_number_cache(bubbles, allowances);
    if (!sizes.empty()) s.bubbleSizes = std::move(sizes);
  }
  s.dataLabels = chart_parse_data_labels(chart_find_child(kids, "dLbls"), allowances);
  s.line = chart_parse_line(chart_find_child(kids, "spPr"));
  return s;
}

}  // namespace qp::parse
