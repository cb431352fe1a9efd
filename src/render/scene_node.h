// What the shape walk hands to the builders of one node: its identity, its box in pixels, its
// transform and the placement scales. Every builder (shapes, pictures, text boxes, frames)
// receives one.
#pragma once

#include <cstdint>
#include <string>

#include "render/display_list.h"

namespace qp::render {

struct SceneNodeBox {
  uint32_t objectId = 0;
  std::string key;   // the display list's shapeId
  std::string name;
  float x = 0, y = 0, w = 0, h = 0;  // px
  float rotationDeg = 0;
  bool flipH = false, flipV = false;
  float sx = 0, sy = 0;  // pixels per EMU of the node's level

  DisplayTransform transform() const { return DisplayTransform{rotationDeg, flipH, flipV}; }
  PrimitiveBox primitive_box() const { return PrimitiveBox{objectId, key, x, y, w, h, transform()}; }
};

}  // namespace qp::render
