// The ranges into which each preset's geometry pins its adjust values, for code that stores
// adjust values (so that a stored value is the one the drawing uses, and a valid value outside
// 0..1, such as a callout's pointer, survives).
//
// Ranges are in fractions (the DrawingML value divided by 100000). Some depend on the box's
// ratio (width / height; a ratio that is not a positive finite number means a square box) or
// on another adjust value, which is then taken pinned, or defaulted when it is not given. The
// ten guide presets take their own ranges (their drawn form).
#pragma once

#include <optional>
#include <string_view>

#include "geometry/preset_path.h"

namespace qp::geometry {

struct AdjustRange {
  double lo = 0;
  double hi = 0;

  bool operator==(const AdjustRange&) const = default;
};

// The range the preset's geometry pins `adjust` to; none when the geometry reads no such value
// or reads it without a bound (wedgeRectCallout's tail, for example).
std::optional<AdjustRange> preset_adjust_range(std::string_view preset, std::string_view adjust,
                                               const AdjustValues& values, double ratio);

// The given values with each finite value pinned into its range, in the order the geometry
// reads them; values without a range (and values that are not finite) are kept as given.
AdjustValues preset_pin_adjustments(std::string_view preset, const AdjustValues& given,
                                    double ratio);

}  // namespace qp::geometry
