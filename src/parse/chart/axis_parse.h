// The axis reader: one "catAx", "valAx", "dateAx" or "serAx" element into a ChartAxis.
#pragma once

#include "model/chart/chart_axis.h"
#include "parse/chart/markup_readers.h"

namespace qp::parse {

// Reads every member independently; only the first child of each name counts. Never fails.
ChartAxis chart_parse_axis(const ChartNode& axis);

}  // namespace qp::parse
