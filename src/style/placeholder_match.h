// Whether a slide's placeholder and a layout's or master's placeholder are the same one, for
// the search of the placeholder that a slide placeholder inherits from.
#pragma once

#include "model/shape_common.h"

namespace qp::style {

// Types are normalised first (absent and "obj" are "body", "ctrTitle" is "title"). Dates,
// footers, headers, titles and slide numbers match by type alone; otherwise two indexes decide
// when both are present, and the types when not.
bool placeholder_types_match(const model::Placeholder& a, const model::Placeholder& b);

}  // namespace qp::style
