// The chart part parser: the root of a chart part's element view into one ChartSpace.
//
// It only reads and reports no error. It gives nothing when there is no plot area within 64
// levels of the root, when the plot area has no child elements, or when none of them is a chart
// kind; otherwise a ChartSpace, however incomplete the markup.
#pragma once

#include <optional>

#include "model/chart/chart_space.h"
#include "parse/chart/markup_readers.h"

namespace qp::parse {

// `root` is the view root (normally "chartSpace"); its context is the theme in force.
std::optional<ChartSpace> chart_parse_space(const ChartNode& root);

// Parses a chart part's XML tree under `theme` through a fresh bounded view (256 levels,
// 500000 elements), as the package reader does.
std::optional<ChartSpace> chart_parse_tree(const xml::XmlElement& root, const model::Theme& theme);

}  // namespace qp::parse
