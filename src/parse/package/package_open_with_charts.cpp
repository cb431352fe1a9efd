/*
 * Forwards both open entries to `package_open` with `chart_parse_tree` plugged in, so charts are
 * loaded. The span overload lends its bytes, the `SharedBytes` overload moves its handle on;
 * limits and errors pass through unchanged.
 */
#include "parse/package/package_open_with_charts.h"

#include "parse/chart/chart_space_parse.h"
#include "parse/package/package_open.h"

namespace qp::parse {

Result<model::PptxPackage, PptxParseError> pptx_package_open(std::span<const uint8_t> bytes,
                                                             const xml::ParseLimits& limits) {
  return parse::package_open(bytes, limits, &chart_parse_tree);
}

Result<model::PptxPackage, PptxParseError> pptx_package_open(model::SharedBytes bytes,
                                                             const xml::ParseLimits& limits) {
  return parse::package_open(std::move(bytes), limits, &chart_parse_tree);
}

}  // namespace qp::parse
