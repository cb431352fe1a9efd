// Area fills: none, solid, gradient, picture, group (and "theme" for background references).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/box.h"
#include "model/color.h"
#include "model/named_kind.h"

namespace qp::model {

// What a fill paints; Theme stands for a background taken from the theme.
enum class FillType : uint8_t { None, Solid, Gradient, Picture, Group, Theme, Other };

template <>
struct KindNames<FillType> {
  static constexpr std::array<std::string_view, 6> names = {"none",    "solid", "gradient",
                                                            "picture", "group", "theme"};
  static constexpr FillType other = FillType::Other;
};

// The shape of a gradient. Readers take Other as linear.
enum class GradientType : uint8_t { Linear, Radial, Rectangular, Path, Other };

template <>
struct KindNames<GradientType> {
  static constexpr std::array<std::string_view, 4> names = {"linear", "radial", "rectangular", "path"};
  static constexpr GradientType other = GradientType::Other;
};

struct GradientStop {
  double position = 0;              // 0..100000 as written
  std::optional<ColorValue> color;  // always set by the parser

  bool operator==(const GradientStop&) const = default;
};

struct GradientFill {
  NamedKind<GradientType> type;
  std::optional<double> angle;   // degrees
  std::vector<GradientStop> stops;  // document order, never sorted

  bool operator==(const GradientFill&) const = default;
};

struct ShapeFill {
  NamedKind<FillType> type;
  // Kept on the heap: most fills are one kind, and a deck has one fill per shape.
  Box<ColorValue> color;       // solid fills only
  Box<GradientFill> gradient;  // gradient fills only

  bool operator==(const ShapeFill&) const = default;
};

}  // namespace qp::model
