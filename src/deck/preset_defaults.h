// The default adjust values of a preset geometry (guide name -> value / 100000), taken from the
// shape geometry library; the hydrate writer and the baseline snapshots overlay a shape's own
// adjust values on them. Empty for a preset without adjust guides and for an unknown name.
#pragma once

#include <string_view>

#include "model/shape_tree.h"

namespace qp::deck {

model::AdjustValueMap preset_default_adjustments(std::string_view preset);

// Whether the shape geometry library draws a preset of that name: the names a saved prstGeom
// can hold (any other draws the fallback outline, and is no value a file should take).
bool preset_is_known(std::string_view preset);

// The preset's defaults overlaid by the shape's own values (own values win, own names without
// a default are added).
model::AdjustValueMap adjust_values_with_defaults(std::string_view preset, const model::AdjustValueMap& own);

}  // namespace qp::deck
