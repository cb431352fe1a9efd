// The accepted SVG element names, each with its bit for reference checks, and the id tables that
// the markup rewrite collects before it writes anything.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qp::raster::svg {

inline constexpr std::array<std::string_view, 24> kSvgElementNames = {
    "svg",     "g",        "defs",           "title",          "desc", "metadata",
    "style",   "path",     "rect",           "circle",         "ellipse", "line",
    "polyline", "polygon", "linearGradient", "radialGradient", "stop", "clipPath",
    "symbol",  "use",      "a",              "image",          "text", "tspan"};

// Bit i for the i-th accepted name; 0 for any other name.
inline uint32_t svg_element_bit(std::string_view name) {
  for (size_t i = 0; i < kSvgElementNames.size(); ++i) {
    if (kSvgElementNames[i] == name) return uint32_t{1} << i;
  }
  return 0;
}

struct SvgIdTables {
  std::unordered_set<std::string> dropped;          // ids of elements that are not written
  std::unordered_map<std::string, uint32_t> kept;   // id -> OR of the kept elements' bits
};

}  // namespace qp::raster::svg
