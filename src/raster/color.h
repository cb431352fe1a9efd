// Colour texts of the display list as straight RGBA components in 0..1.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// Three, four, six or eight hexadecimal digits (either case, no "#") as R, G, B, A bytes, the
// short forms with every digit doubled and alpha 255 when absent; none for anything else.
std::optional<std::array<uint8_t, 4>> hex_rgba_bytes(std::string_view digits);

}  // namespace qp::raster
