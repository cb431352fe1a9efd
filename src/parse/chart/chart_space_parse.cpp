/*
 * Assembles a whole chart description from a chart's element tree. It first locates the plot area,
 * and gives up with none if that is missing, empty or without a plot group. The groups are then
 * parsed under one shared set of allowances, given per-point colours where they vary by point, and
 * flattened into a single series list from which the category labels are taken. Axes, title,
 * legend, text and fill follow; a failure in one of these leaves it unset without rejecting the
 * chart.
 */
#include "parse/chart/chart_space_parse.h"

#include <cmath>
#include <limits>
#include <unordered_set>

#include "parse/chart/axis_parse.h"
#include "parse/chart/limits.h"
#include "parse/chart/plot_group_parse.h"
#include "parse/chart/text_parse.h"
#include "style/fill_reference.h"

namespace qp::parse {

namespace {

// The plot area and the element that holds it (none when the root is the plot area): a
// pre-order walk like chart_find_descendant that also keeps the parent.
struct PlotAreaHit {
  const ChartNode* plot_area = nullptr;
  const ChartNode* parent = nullptr;
};

// Walks with an explicit stack rather than recursion, each frame holding an element and the index
// of its next child. The first match in document order wins.
PlotAreaHit find_plot_area(const ChartNode& root) {
  if (chart_local_name(root) == "plotArea") return {&root, nullptr};
  struct Frame {
    const ChartNode* owner;
    size_t next;
  };
  std::vector<Frame> stack;
  stack.push_back({&root, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    // `top` refers into the vector, so it must not be used after the push below; the index is
    // advanced and the owner copied before that.
    if (top.next == top.owner->children.size()) {
      stack.pop_back();
      continue;
    }
    const ChartNode* owner = top.owner;
    const ChartNode& node = owner->children[top.next++];
    if (chart_local_name(node) == "plotArea") return {&node, owner};
    // At the depth limit a node is still tested by name, but its children are not entered.
    if (stack.size() < kChartSearchDepth && !node.children.empty()) stack.push_back({&node, 0});
  }
  return {};
}

// All or nothing: the layout counts when it targets the inner area, both modes are "edge" and all
// four numbers are present and in range. Otherwise none is returned rather than a partial layout.
std::optional<ChartManualLayout> plot_layout(const ChartNode& plot_area) {
  const ChartNode* layout = chart_find_child(plot_area.children, "layout");
  if (!layout) return std::nullopt;
  const ChartNode* manual = chart_find_child(layout->children, "manualLayout");
  if (!manual) return std::nullopt;
  const ChartNodes& m = manual->children;
  if (chart_value_of(chart_find_child(m, "layoutTarget")) != "inner") return std::nullopt;
  if (chart_value_of(chart_find_child(m, "xMode")) != "edge") return std::nullopt;
  if (chart_value_of(chart_find_child(m, "yMode")) != "edge") return std::nullopt;
  auto x = chart_layout_number(m, "x");
  auto y = chart_layout_number(m, "y");
  auto w = chart_layout_number(m, "w");
  auto h = chart_layout_number(m, "h");
  if (!x || !y || !w || !h) return std::nullopt;
  // Written as a negated conjunction so that a NaN, which fails every comparison, is rejected too.
  // The sum of x and w is not limited, so x = 0.9 with w = 0.5 passes.
  if (!(*w > 0 && *h > 0 && *x >= 0 && *x <= 1 && *y >= 0 && *y <= 1)) return std::nullopt;
  return ChartManualLayout{*x, *y, *w, *h};
}

// Saturates before the cast, because converting a NaN, a negative or a too large double to an
// unsigned integer is undefined or unwanted. The bound is 2^64, the first value that does not fit;
// 2.7 becomes 2 and -1 becomes 0.
uint64_t point_index_key(double index) {
  if (std::isnan(index) || index < 0) return 0;
  if (index >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(index);
}

// Gives each finite value of a vary-by-point series without an explicit colour a point record
// in the default colour for its position.
void add_point_colors(const ChartNode& group_el, ChartPlotGroup& group,
                      ChartAllowances& allowances, const model::Theme& theme) {
  size_t n = 0;
  for (const ChartNode& s_el : group_el.children) {
    if (chart_local_name(s_el) != "ser") continue;
    // Series are paired with "ser" elements by order, so the n-th element must describe the n-th
    // parsed series; extra elements are ignored.
    if (n == group.series.size()) break;
    ChartSeries& t = group.series[n++];
    if (chart_sppr_fill_color(s_el)) continue;
    std::vector<ChartPoint> points = t.points ? std::move(*t.points) : std::vector<ChartPoint>();
    // The list is moved out and put back at the end if it has entries, so an empty list becomes
    // none.
    t.points.reset();
    bool all_indexed = true;
    std::unordered_set<uint64_t> existing;
    for (const ChartPoint& p : points) {
      if (!p.index) {
        // A point without an index could stand for any position, so no colours are added to this
        // series; its existing points are still put back.
        all_indexed = false;
        break;
      }
      existing.insert(point_index_key(*p.index));
    }
    if (all_indexed) {
      uint64_t finite = 0;
      for (double v : t.values) finite += std::isfinite(v) ? 1 : 0;
      // The cap is the smaller of the remaining allowance and the finite count. For values {5,
      // NaN, 7} with a point at index 0 and ample allowance, m is 2, but just k = 2 gets a record,
      // so one point is charged below.
      const uint64_t m = std::min(allowances.points, finite);
      uint64_t added = 0;
      for (size_t k = 0; k < t.values.size() && added < m; ++k) {
        if (!std::isfinite(t.values[k]) || existing.count(k)) continue;
        // The colour follows the position k among all values, so gaps and existing points do not
        // shift the colours of later ones.
        points.push_back({static_cast<double>(k), std::nullopt, chart_default_series_color(theme, k)});
        ++added;
      }
      allowances.take_points(added);
    }
    if (!points.empty()) t.points = std::move(points);
  }
}

// Reduces the first group's kind to the five words used for the whole chart; "ofPie" becomes
// "pie", and a missing or other kind falls back to "line".
std::string space_chart_type(const std::optional<std::string>& first) {
  if (!first) return "line";
  const std::string& k = *first;
  if (k == "bar" || k == "pie" || k == "line" || k == "column" || k == "doughnut") return k;
  if (k == "ofPie") return "pie";
  return "line";
}

std::optional<ChartLegend> parse_legend(const ChartNode& root) {
  const ChartNode* l = chart_self_or_descendant(root, "legend");
  if (!l) return std::nullopt;
  ChartLegend legend;
  auto pos = chart_value_of(chart_find_child(l->children, "legendPos"));
  if (pos == "tr") {
    legend.position = "topRight";
  } else if (pos == "b") {
    legend.position = "bottom";
  } else if (pos == "l") {
    legend.position = "left";
  } else if (pos == "r") {
    legend.position = "right";
  } else if (pos == "t") {
    legend.position = "top";
  }
  legend.visible = true;
  if (const ChartNode* overlay = chart_find_child(l->children, "overlay")) {
    auto v = chart_value(*overlay);
    // An "overlay" element whose value is neither "false" nor "0" turns overlay on; without the
    // element the member keeps its default.
    legend.overlay = !(v == "false" || v == "0");
  }
  legend.text = chart_parse_text_properties(chart_find_child(l->children, "txPr"));
  return legend;
}

// Block-level properties come from "txPr", or from the rich text when that gives none. Properties
// of the first "rPr" inside the rich text are then combined with them, the run's own passed as the
// base to fill.
std::optional<ChartTextProperties> title_text(const ChartNode* x) {
  if (!x) return std::nullopt;
  std::optional<ChartTextProperties> t1 =
      chart_parse_text_properties(chart_find_child(x->children, "txPr"));
  if (!t1) t1 = chart_parse_text_properties(chart_self_or_descendant(*x, "rich"));
  const ChartNode* h = chart_self_or_descendant(*x, "rich");
  const ChartNode* k = h ? chart_self_or_descendant(*h, "rPr") : nullptr;
  if (!k) return t1;
  ChartTextProperties t2 = chart_parse_run_properties(*k);
  if (!chart_text_properties_any(t2)) return t1;
  if (t1) return style::chart_props_fill_unset(std::move(t2), *t1);
  return t2;
}

// None means that no recognised fill was stated, while Unsupported means that one was stated but
// cannot be represented, such as a picture or a gradient without readable colours. If several fill
// elements are present, the order of the tests decides.
std::optional<ChartFill> parse_fill(const ChartNode& root, const model::Theme& theme) {
  const ChartNode* f = chart_find_child(root.children, "spPr");
  if (!f || f->children.empty()) return std::nullopt;
  const ChartNodes& kids = f->children;
  if (chart_find_child(kids, "noFill")) return ChartFill{ChartFill::None{}};
  if (const ChartNode* solid = chart_find_child(kids, "solidFill")) {
    if (auto c = chart_first_color(*solid->element, theme)) {
      return ChartFill{ChartFill::Solid{std::move(*c)}};
    }
    return ChartFill{ChartFill::Unsupported{}};
  }
  if (const ChartNode* grad = chart_find_child(kids, "gradFill")) {
    auto colors = chart_gradient_colors(chart_find_child(grad->children, "gsLst"), theme);
    if (colors && !colors->empty()) return ChartFill{ChartFill::Gradient{std::move(*colors)}};
    return ChartFill{ChartFill::Unsupported{}};
  }
  if (const ChartNode* patt = chart_find_child(kids, "pattFill")) {
    ChartFill::Pattern pattern;
    if (const ChartNode* fg = chart_find_child(patt->children, "fgClr")) {
      pattern.foreground = chart_first_color(*fg->element, theme);
    }
    if (const ChartNode* bg = chart_find_child(patt->children, "bgClr")) {
      pattern.background = chart_first_color(*bg->element, theme);
    }
    // A pattern is kept even when one or both of its colours are unreadable; those stay unset.
    return ChartFill{std::move(pattern)};
  }
  if (chart_find_child(kids, "blipFill") || chart_find_child(kids, "grpFill")) {
    return ChartFill{ChartFill::Unsupported{}};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ChartSpace> chart_parse_space(const ChartNode& root) {
  // The root must carry a theme: the pointer is dereferenced before any other check.
  const model::Theme& theme = *root.context;
  const PlotAreaHit hit = find_plot_area(root);
  if (!hit.plot_area) return std::nullopt;
  const ChartNode& p = *hit.plot_area;
  if (p.children.empty()) return std::nullopt;

  std::vector<const ChartNode*> group_els;
  for (const ChartNode& c : p.children) {
    if (group_els.size() == kChartPlotGroupsMax) break;
    if (chart_group_kind(c)) group_els.push_back(&c);
  }
  if (group_els.empty()) return std::nullopt;

  ChartSpace space;
  space.plotLayout = plot_layout(p);

  ChartAllowances allowances;
  chart_parse_plot_groups(group_els, allowances, space.plotGroups);
  for (size_t i = 0; i < group_els.size(); ++i) {
    if (chart_varies_by_point(*group_els[i])) {
      // Indexing relies on the parser giving one group per element, in the same order.
      add_point_colors(*group_els[i], space.plotGroups[i], allowances, theme);
    }
  }
  space.chartType = space_chart_type(space.plotGroups.front().chartType);
  // The flat list holds copies, so it must be built after the point colours are added or it would
  // lack them.
  for (const ChartPlotGroup& g : space.plotGroups) {
    space.series.insert(space.series.end(), g.series.begin(), g.series.end());
  }

  std::vector<ChartAxis> axis_list;
  for (const ChartNode& c : p.children) {
    if (axis_list.size() == kChartAxisListMax) break;
    if (chart_is_axis_element(c)) axis_list.push_back(chart_parse_axis(c));
  }
  if (!axis_list.empty()) space.axisList = std::move(axis_list);

  // These are looked up afresh rather than in the list above, so an axis beyond the list's cap is
  // still found. "catAx" is preferred to "dateAx", whichever comes first.
  const ChartNode* cat_el = chart_find_child(p.children, "catAx");
  if (!cat_el) cat_el = chart_find_child(p.children, "dateAx");
  const ChartNode* val_el = chart_find_child(p.children, "valAx");
  if (cat_el || val_el) {
    ChartAxes axes;
    if (cat_el) axes.category = chart_parse_axis(*cat_el);
    if (val_el) axes.value = chart_parse_axis(*val_el);
    if (axes.category && !space.series.empty() && !space.series.front().categories.empty()) {
      // Labels go to this copy of the category axis; the matching entry in `axisList` does not
      // receive them.
      axes.category->labels = space.series.front().categories;
    }
    space.axes = std::move(axes);
  }

  // The chart's own title only: a "title" child of the element that holds the plot area (the
  // "chart" element). Axis titles lie below the plot area and never stand in for it.
  const ChartNode* title_el = nullptr;
  if (chart_local_name(root) == "title") {
    title_el = &root;
  } else if (hit.parent) {
    title_el = chart_find_child(hit.parent->children, "title");
  }
  space.title = chart_element_text(title_el);
  space.legend = parse_legend(root);
  space.text = chart_parse_text_properties(chart_find_child(root.children, "txPr"));
  space.titleText = title_text(title_el);
  space.fill = parse_fill(root, theme);
  return space;
}

std::optional<ChartSpace> chart_parse_tree(const xml::XmlElement& root,
                                           const model::Theme& theme) {
  // The budget is local to the call, so each chart starts with the full node allowance.
  uint64_t budget = kChartViewNodeBudget;
  const ChartNode view = xml::xml_element_view(root, theme, budget);
  return chart_parse_space(view);
}

}  // namespace qp::parse
