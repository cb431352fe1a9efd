// The data-label reader: a "dLbls" element into ChartDataLabels, with the labels of single
// points ("dLbl") and their own rich text.
#pragma once

#include <cstdint>
#include <optional>

#include "model/chart/chart_labels.h"
#include "parse/chart/limits.h"
#include "parse/chart/markup_readers.h"

namespace qp::parse {

// No element gives absent; an element always gives a record. Examines at most
// min(point allowance, 100000) "dLbl" children, charges each to the allowance, keeps at most
// 4096 point labels.
std::optional<ChartDataLabels> chart_parse_data_labels(const ChartNode* d_lbls,
                                                       ChartAllowances& allowances);

// The settings members (every member but `points`) from the children of a "dLbls" or "dLbl".
ChartDataLabels chart_parse_label_settings(const ChartNodes& children);

// One "dLbl"; none when its "idx" child holds no readable index. Adds one to `examined`.
std::optional<ChartPointLabel> chart_parse_point_label(const ChartNodes& children,
                                                       uint64_t& examined);

}  // namespace qp::parse
