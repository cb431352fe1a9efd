// The star family (star4 ... star32) and the symbol presets plus, donut, noSmoking, corner,
// foldedCorner and mathMultiply. Each returns one outline in box fractions; several hold more
// than one closed sub-path.
#pragma once

#include <optional>
#include <string_view>

#include "geometry/preset_path.h"

namespace qp::geometry {

// A star name parsed: its point count, the default of "adj" (the inner ratio) and the
// horizontal and vertical stretch that make the outer corners reach the box edges.
struct StarSpec {
  unsigned points = 0;
  double default_inner = 0;
  double hf = 1;
  double vf = 1;
};

// "star" followed by an optional "+" and decimal digits naming 4, 5, 6, 7, 8, 10, 12, 16, 24
// or 32 points (leading zeros allowed); anything else is no star.
std::optional<StarSpec> preset_star_spec(std::string_view name);

PresetGeometryPath preset_star(const StarSpec& spec, std::optional<double> adj);
PresetGeometryPath preset_plus(std::optional<double> adj, double ratio);
PresetGeometryPath preset_donut(const AdjustValues& values, double w, double h);
PresetGeometryPath preset_no_smoking(const AdjustValues& values, double w, double h);
PresetGeometryPath preset_corner(const AdjustValues& values, double w, double h);
PresetGeometryPath preset_folded_corner(const AdjustValues& values, double w, double h);
PresetGeometryPath preset_math_multiply(const AdjustValues& values, double w, double h);

}  // namespace qp::geometry
