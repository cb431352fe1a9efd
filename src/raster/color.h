// Colour texts of the display list as straight RGBA components in 0..1.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace qp::raster {

struct ColorF {
  float r = 0, g = 0, b = 0, a = 0;
  bool operator==(const ColorF&) const = default;
};

// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" (hex digits of either case) or "transparent" (any
// case); anything else fails with "bad color: {text}".
Result<ColorF, std::string> parse_color(std::string_view text);

}  // namespace qp::raster
