// Checking a stored package document without keeping what it holds.
//
// Opening a deck writes the package document and must prove that it reads back. Reading it
// back into a second package would hold the whole deck twice at once; this check reads the
// same text through the same readers, in the same order, but drops each shape of a slide as
// soon as it is read, so it accepts and refuses exactly what `package_from_stored_json` does,
// with the same errors, while holding one slide shape at a time.
#pragma once

#include <string_view>

#include "base/result.h"
#include "json/json_error.h"

namespace qp::model {

Status<json::JsonError> package_check_stored_json(std::string_view text);

}  // namespace qp::model
