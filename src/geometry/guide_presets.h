// Guide presets: ten presets (arc, cube, ribbon2, leftBrace, rightBrace, swooshArrow,
// foldedCorner, wedgeRectCallout, cloudCallout, circularArrow) drawn from their guide formulas as
// the preset definitions give them, translated by hand into C++, keeping their sub-paths apart
// with a stroke flag and a fill mode each, so that shaded faces, unfilled outlines and
// stroke-only details can be painted separately. (Guide formulas written in a file are read by
// the interpreter of geometry/guide_formula.h instead.)
//
// Guides are computed in a box of W x H guide units whose shorter side is 100000 (a ratio that
// is not a positive finite number gives the square box), angles in 60000ths of a degree
// clockwise from +x. Adjust values are read as fractions, defaulted when missing or not finite,
// clamped to +-1e12, multiplied by 100000 and then pinned into each preset's ranges.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "geometry/preset_path.h"

namespace qp::geometry {

// How a sub-path is filled.
enum class PresetPathFill : uint8_t {
  norm = 0,         // the shape's fill
  none = 1,         // not filled
  darkenLess = 2,   // the shape's fill, darkened
  lightenLess = 3,  // the shape's fill, lightened
};

struct PresetSubPath {
  PresetGeometryPath commands;  // box fractions
  bool stroked = false;         // the shape's outline is drawn along it
  PresetPathFill fill = PresetPathFill::norm;

  bool operator==(const PresetSubPath&) const = default;
};

// The sub-paths of one of the ten presets in drawing order, neighbours with equal stroke flag
// and fill mode merged; nothing for any other name (matched whole, case-sensitively).
std::optional<std::vector<PresetSubPath>> preset_geometry_eval(std::string_view name,
                                                               const AdjustValues& values,
                                                               double ratio);

// Whether the evaluator draws this name, and the ten names it draws.
bool preset_geometry_eval_knows(std::string_view name);
std::vector<std::string_view> preset_geometry_eval_names();

}  // namespace qp::geometry
