// A shape's references into the theme's format scheme (the style block).
#pragma once

#include <cstdint>
#include <optional>

#include "model/color.h"

namespace qp::model {

struct StyleReference {
  uint32_t index = 0;  // 0 (and 1000) mean no entry
  std::optional<ColorValue> color;

  bool operator==(const StyleReference&) const = default;
};

struct ShapeStyle {
  std::optional<ColorValue> fontColor;
  std::optional<StyleReference> fill;
  std::optional<StyleReference> line;
  bool fillDisabled = false;  // the shape's own properties switch the style's fill off
  bool lineDisabled = false;  // the shape's own line switches the style's line off

  bool operator==(const ShapeStyle&) const = default;
};

}  // namespace qp::model
