// The placement of a shape: offset and extent in EMU, rotation in degrees, flips, and for groups
// the child coordinate space.
#pragma once

#include <cstdint>
#include <optional>

namespace qp::model {

struct ShapeTransform {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
  double rotationDeg = 0;
  bool flipH = false;
  bool flipV = false;
  std::optional<int64_t> childX;
  std::optional<int64_t> childY;
  std::optional<int64_t> childWidth;
  std::optional<int64_t> childHeight;

  bool operator==(const ShapeTransform&) const = default;
};

}  // namespace qp::model
