// Fuzzes the chart part parser and the chart JSON reader. Bytes that parse as XML go through the
// chart parser; any chart it gives must write JSON that reads back and writes the very same
// text. The bytes are also read as chart JSON directly; whatever reads must round-trip too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "model/chart/chart_space_json.h"
#include "parse/chart/chart_space_parse.h"
#include "style/default_theme.h"
#include "xml/reader.h"

namespace fuzz_chart_parse {

namespace {

void check_round_trip(const qp::model::ChartSpace& chart) {
  std::string first;
  qp::model::chart_space_serialize_compact(chart, first);
  auto back = qp::model::chart_space_from_json(first);
  if (!back) __builtin_trap();
  std::string second;
  qp::model::chart_space_serialize_compact(back.value(), second);
  if (first != second) __builtin_trap();
}

}  // namespace

QP_FUZZ_TARGET(chart_parse) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto chart = qp::model::chart_space_from_json(text)) check_round_trip(chart.value());

  qp::xml::ParseLimits limits;
  limits.max_xml_events = 200000;
  qp::xml::ParseBudget budget(limits);
  auto tree = qp::xml::xml_parse_part(text, "chart.xml", budget);
  if (!tree) return 0;
  const qp::model::Theme theme = qp::style::theme_default();
  if (auto chart = qp::parse::chart_parse_tree(tree.value(), theme)) check_round_trip(*chart);
  return 0;
}

}  // namespace fuzz_chart_parse
