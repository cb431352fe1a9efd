// Preset outlines by name: the entry point of the preset shape library.
//
// `preset_geometry_path` turns a preset name, the shape's adjust values and its box's aspect
// ratio (width / height) into one outline in box fractions. About seventy names are drawn by
// hand-written builders; a name beginning with "star" goes to the star family; any other name
// goes to the guide presets and is drawn when they give exactly one sub-path.
// Everything else gives none, and callers draw a rectangle instead.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "geometry/preset_path.h"

namespace qp::geometry {

std::optional<PresetGeometryPath> preset_geometry_path(std::string_view name,
                                                       const AdjustValues& values, double ratio);

// Every name that preset_geometry_path or preset_geometry_eval draws, the stars by their plain
// names ("star4" ... "star32"), in no particular order: for going over the whole library.
std::vector<std::string_view> preset_drawn_names();

// The rounded rectangle with corner radius `a` in shorter-side units (pinned to 0..0.5).
PresetGeometryPath preset_round_rect(double a, double ratio);

}  // namespace qp::geometry
