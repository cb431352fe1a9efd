// The one number rule of every attribute the save writes: a model value times its unit scale,
// taken to the nearest integer with halves away from zero, saturated to the signed 64-bit range
// (NaN gives 0), written in plain decimal.
//
//   quantity           scale    example
//   font size, spacing  100      10.5 pt -> "1050", -0.125 pt -> "-13"
//   baseline            1000     -25 % -> "-25000"
//   angles              60000    0.5 degrees -> "30000"
//   fractions           100000   adjust values, colour transforms, 0.25 -> "25000"
//   lengths (EMU)       1        12700.4 -> "12700"
#pragma once

#include <cstdint>
#include <string>

#include "base/number_text.h"

namespace qp::save {

inline constexpr double kPointScale = 100;
inline constexpr double kBaselineScale = 1000;
inline constexpr double kAngleScale = 60000;
inline constexpr double kFractionScale = 100000;

using qp::round_saturated;

// Decimal text of a signed integer: "-" before negatives, no plus sign, no leading zeros.
std::string integer_text(int64_t value);

// integer_text(round_saturated(value * scale)).
std::string scaled_integer_text(double value, double scale);

}  // namespace qp::save
