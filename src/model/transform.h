// The placement of a shape: offset and extent in EMU, rotation in degrees, flips, and for groups
// the child coordinate space.
#pragma once

#include <cstdint>
#include <optional>

#include "base/box.h"

namespace qp::model {

struct ShapeTransform {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
  double rotationDeg = 0;
  bool flipH = false;
  bool flipV = false;
  Box<int64_t> childX;
  Box<int64_t> childY;
  Box<int64_t> childWidth;
  Box<int64_t> childHeight;

  bool operator==(const ShapeTransform&) const = default;
};

}  // namespace qp::model
