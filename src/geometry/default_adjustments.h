// The adjust values that a new preset shape stores explicitly: the preset's defaults, as
// fractions (the DrawingML value divided by 100000).
#pragma once

#include <string_view>

#include "geometry/preset_path.h"

namespace qp::geometry {

// The defaults of a preset name, matched whole and case-sensitively; empty for a name without
// adjust values (rect, ellipse, the flowchart names, the connectors, ...) or an unknown one.
AdjustValues preset_default_adjustments(std::string_view name);

}  // namespace qp::geometry
