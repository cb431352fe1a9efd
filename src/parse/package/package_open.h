// The package open: PPTX bytes to one PptxPackage, under the limits of one ParseBudget.
//
// The road runs in a fixed order and the first error ends it, so the error reported for a
// broken package is the first one met on that road:
//   archive -> part index -> relationship parts -> presentation -> slides (with notes) ->
//   masters -> layouts -> themes -> table styles -> charts -> comments -> content types ->
//   diagram drawings -> media -> assembly.
// Nothing partial is returned. Chart and diagram drawing parts are read best-effort and left
// out when they fail.
//
// The chart parser lives in parse/chart/; the caller hands it in (the full open with the real
// chart parser is `pptx_package_open` in parse/package/package_open_with_charts.h).
#pragma once

#include <cstdint>
#include <span>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/package.h"
#include "parse/package/chart_loading.h"
#include "xml/limits.h"

namespace qp::parse {

// Opens `bytes` (borrowed for the call; the package keeps a copy). Without a chart parser no
// chart is loaded.
Result<model::PptxPackage, PptxParseError> package_open(std::span<const uint8_t> bytes,
                                                        const xml::ParseLimits& limits,
                                                        ChartTreeParser chart_parser);
// The same for bytes the caller hands over: the package keeps them as its source bytes instead of
// a copy, so the input is held once.
Result<model::PptxPackage, PptxParseError> package_open(model::SharedBytes bytes, const xml::ParseLimits& limits,
                                                        ChartTreeParser chart_parser);

}  // namespace qp::parse
