// Shape outlines (lines) and their arrow heads.
#pragma once

#include <optional>
#include <string>

#include "model/color.h"
#include "model/fill.h"

namespace qp::model {

struct LineEnd {
  std::string type = "none";          // "triangle", "arrow", ... as written
  std::optional<std::string> width;   // "sm", "med", "lg" as written
  std::optional<std::string> length;  // "sm", "med", "lg" as written

  bool operator==(const LineEnd&) const = default;
};

// Every member absent is a valid outline: an explicit line without fill, or an empty line.
struct ShapeOutline {
  std::optional<double> width;  // EMU as written
  Box<ColorValue> color;  // on the heap, as in fills
  Box<GradientFill> gradient;
  std::optional<std::string> style;  // preset dash name
  std::optional<std::string> cap;    // "rnd", "sq", "flat" as written
  std::optional<std::string> join;   // "round", "bevel" or "miter"
  std::optional<LineEnd> headEnd;
  std::optional<LineEnd> tailEnd;

  bool operator==(const ShapeOutline&) const = default;
};

}  // namespace qp::model
