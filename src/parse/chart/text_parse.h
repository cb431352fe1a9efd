// Readers of chart text and line markup: the plain text of a title or "tx" element, line
// settings from an "spPr", and text properties from a "txPr" or rich text body.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/chart/chart_axis.h"
#include "model/chart/chart_labels.h"
#include "parse/chart/markup_readers.h"

namespace qp::parse {

// The text of the "t" runs of the rich text at or below `node`, joined and trimmed; else the
// trimmed text of the "v" at or below it; none when both are empty or missing.
std::optional<std::string> chart_element_text(const ChartNode* node);

// Appends the "t" elements at or below `node` (at most 64 levels, at most 100000 in `out`).
void chart_collect_text_runs(const ChartNode& node, uint32_t depth,
                             std::vector<const ChartNode*>& out);

// The line of the first child "ln" of an "spPr"; none without one.
std::optional<ChartLine> chart_parse_line(const ChartNode* sp_pr);

// Properties of the first "defRPr" at or below `node`, else of the first "rPr"; none when
// neither exists or nothing is set.
std::optional<ChartTextProperties> chart_parse_text_properties(const ChartNode* node);

// The six properties of one run-properties element; any may be absent.
ChartTextProperties chart_parse_run_properties(const ChartNode& run_props);

// True when any of the six properties is set.
bool chart_text_properties_any(const ChartTextProperties& p);

}  // namespace qp::parse
