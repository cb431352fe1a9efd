// The full package open: the package reading road with the chart parser plugged in. This is the
// entry that the deck bridge and the structured export call.
#pragma once

#include <cstdint>
#include <span>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/package.h"
#include "xml/limits.h"

namespace qp::parse {

// Opens the PPTX `bytes` (borrowed for the call) under `limits` into one package, or the first
// error of the road.
Result<model::PptxPackage, PptxParseError> pptx_package_open(std::span<const uint8_t> bytes,
                                                             const xml::ParseLimits& limits);
// The same for bytes handed over: the package keeps them instead of a copy.
Result<model::PptxPackage, PptxParseError> pptx_package_open(model::SharedBytes bytes,
                                                             const xml::ParseLimits& limits);

}  // namespace qp::parse
