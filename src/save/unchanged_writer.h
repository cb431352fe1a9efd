// The unchanged road of a save: a package written back entry for entry from its source bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/package.h"

namespace qp::save {

// Writes the package's source parts back, each entry copied unchanged from the source bytes.
// The writer's refusals become the container error.
Result<std::vector<uint8_t>, PptxParseError> package_write_unchanged(const model::PptxPackage& package);

}  // namespace qp::save
