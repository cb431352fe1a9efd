/*
 * Reads a label element in two layers: the "dLbl" children become point labels, and the element's
 * own children become the settings, through the one settings reader that both levels share. A
 * single `examined` counter runs through the point labels and is charged to the allowance once,
 * after the loop. The settings are read even when no allowance is left.
 */
#include "parse/chart/data_label_parse.h"

#include <algorithm>

#include "parse/chart/text_parse.h"

namespace qp::parse {

ChartDataLabels chart_parse_label_settings(const ChartNodes& c) {
  ChartDataLabels s;
  s.delete_ = chart_optional_flag(c, "delete");
  s.showValue = chart_optional_flag(c, "showVal");
  s.showCategoryName = chart_optional_flag(c, "showCatName");
  s.showSeriesName = chart_optional_flag(c, "showSerName");
  s.showPercent = chart_optional_flag(c, "showPercent");
  s.showLegendKey = chart_optional_flag(c, "showLegendKey");
  s.showBubbleSize = chart_optional_flag(c, "showBubbleSize");
  if (const ChartNode* sep = chart_find_child(c, "separator")) {
    std::string text = chart_collect_text(*sep);
    // Kept untrimmed, so a separator of one space or a line break survives.
    if (!text.empty()) s.separator = std::move(text);
  }
  if (auto pos = chart_value_of(chart_find_child(c, "dLblPos"))) s.position = std::string(*pos);
  if (const ChartNode* fmt = chart_find_child(c, "numFmt")) {
    if (auto code = fmt->element->attribute("formatCode")) s.numberFormat = std::string(*code);
  }
  s.text = chart_parse_text_properties(chart_find_child(c, "txPr"));
  return s;
}

namespace {

// The runs of a label's rich text; none unless at least one is a field.
std::optional<std::vector<ChartLabelRun>> label_runs(const ChartNode* tx) {
  if (!tx) return std::nullopt;
  const ChartNode* rich = chart_self_or_descendant(*tx, "rich");
  if (!rich) return std::nullopt;
  std::vector<ChartLabelRun> runs;
  bool has_field = false;
  for (const ChartNode& para : rich->children) {
    if (chart_local_name(para) != "p") continue;
    // Paragraphs are joined by a line break, but none is put before the first run. A paragraph
    // with run "A" followed by one with a "VALUE" field gives Text "A", a Text line break, then
    // Field "VALUE".
    if (!runs.empty()) runs.push_back({ChartLabelRun::Kind::Text, "\n"});
    for (const ChartNode& item : para.children) {
      std::string_view name = chart_local_name(item);
      if (name == "r") {
        runs.push_back({ChartLabelRun::Kind::Text, chart_collect_text(item)});
      } else if (name == "fld") {
        auto type = item.element->attribute("type");
        // A field run carries its type, not the text stored in it; a missing type becomes the
        // empty string.
        runs.push_back({ChartLabelRun::Kind::Field, type ? std::string(*type) : std::string()});
        has_field = true;
      }
    }
  }
  if (!has_field) return std::nullopt;
  return runs;
}

}  // namespace

std::optional<ChartPointLabel> chart_parse_point_label(const ChartNodes& d, uint64_t& examined) {
  // Counted before "idx" is checked, so a refused label is charged too.
  ++examined;
  ChartPointLabel label;
  if (const ChartNode* idx = chart_find_child(d, "idx")) {
    label.index = xml_parse_u32(chart_value(*idx));
    // Only a present but unreadable "idx" refuses the label; without the child, the label is kept.
    if (!label.index) return std::nullopt;
  }
  const ChartNode* tx = chart_find_child(d, "tx");
  label.text = chart_element_text(tx);
  label.runs = label_runs(tx);
  label.labels = chart_parse_label_settings(d);
  return label;
}

std::optional<ChartDataLabels> chart_parse_data_labels(const ChartNode* e,
                                                       ChartAllowances& allowances) {
  if (!e) return std::nullopt;
  const uint64_t m = std::min(allowances.points, kChartListMax);
  uint64_t examined = 0;
  std::vector<ChartPointLabel> points;
  if (m > 0) {
    for (const ChartNode& child : e->children) {
      if (examined == m) break;
      if (chart_local_name(child) != "dLbl") continue;
      // The cap counts kept labels, so refused ones do not use it up.
      if (points.size() == kChartPointLabelsMax) {
        ++examined;  // charged like the others, but no longer kept
        continue;
      }
      if (auto label = chart_parse_point_label(child.children, examined)) {
        points.push_back(std::move(*label));
      }
    }
  }
  allowances.take_points(examined);
  ChartDataLabels labels = chart_parse_label_settings(e->children);
  if (!points.empty()) labels.points = std::move(points);
  return labels;
}

}  // namespace qp::parse
