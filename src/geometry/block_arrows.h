// The arrow-like presets drawn by hand: the straight block arrows, bentArrow, and (through the
// dispatcher's polygons) the fixed double arrows, chevron and homePlate.
#pragma once

#include <optional>

#include "geometry/preset_path.h"

namespace qp::geometry {

enum class ArrowDirection { right, left, up, down };

// A straight block arrow: "adj1" is the shaft's thickness as a fraction of the cross size,
// "adj2" the head's length in shorter-side units.
PresetGeometryPath preset_block_arrow(ArrowDirection direction, std::optional<double> adj1,
                                      std::optional<double> adj2, double ratio);

// The filled outline of a bent arrow in a box of w by h shape units.
PresetGeometryPath preset_bent_arrow(const AdjustValues& values, double w, double h);

// The fixed outlines of leftRightArrow and upDownArrow, and chevron / homePlate.
PresetGeometryPath preset_left_right_arrow();
PresetGeometryPath preset_up_down_arrow();
PresetGeometryPath preset_chevron(const AdjustValues& values, double ratio, bool home_plate);

}  // namespace qp::geometry
