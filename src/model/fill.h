// Area fills: none, solid, gradient, picture, group (and "theme" for background references).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/box.h"
#include "model/color.h"

namespace qp::model {

struct GradientStop {
  double position = 0;              // 0..100000 as written
  std::optional<ColorValue> color;  // always set by the parser

  bool operator==(const GradientStop&) const = default;
};

struct GradientFill {
  std::string type;              // "linear", "radial", "rectangular" or "path"
  std::optional<double> angle;   // degrees
  std::vector<GradientStop> stops;  // document order, never sorted

  bool operator==(const GradientFill&) const = default;
};

struct ShapeFill {
  std::string type;  // "none", "solid", "gradient", "picture", "group" or "theme"
  // Kept on the heap: most fills are one kind, and a deck has one fill per shape.
  Box<ColorValue> color;       // solid fills only
  Box<GradientFill> gradient;  // gradient fills only

  bool operator==(const ShapeFill&) const = default;
};

}  // namespace qp::model
