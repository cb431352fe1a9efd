// Shape effects (the outer shadow of an effect list) and the colour effects of pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "model/color.h"

namespace qp::model {

struct OuterShadow {
  std::optional<ColorValue> color;
  int64_t blurRadius = 0;  // EMU
  int64_t distance = 0;    // EMU
  int64_t direction = 0;   // 60000ths of a degree
  bool rotateWithShape = true;
  double scaleX = 1.0;
  double scaleY = 1.0;
  std::string alignment = "b";

  bool operator==(const OuterShadow&) const = default;
};

// An effect list; without a shadow it stands for an effect list that has no outer shadow.
struct ShapeEffects {
  std::optional<OuterShadow> outerShadow;

  bool operator==(const ShapeEffects&) const = default;
};

// One colour effect of a picture. The variants keep their declared order: the index of the
// alternative is the effect's variant index.
struct BlipEffect {
  struct BiLevel {
    double threshold = 0.5;
    bool operator==(const BiLevel&) const = default;
  };
  struct Grayscale {
    bool operator==(const Grayscale&) const = default;
  };
  struct Alpha {
    double amount = 1.0;
    bool operator==(const Alpha&) const = default;
  };
  struct Luminance {
    double brightness = 0;  // -1..1
    double contrast = 0;    // -1..1
    bool operator==(const Luminance&) const = default;
  };
  struct Duotone {
    std::optional<ColorValue> shadow;
    std::optional<ColorValue> highlight;
    bool operator==(const Duotone&) const = default;
  };
  struct ColorChange {
    std::optional<ColorValue> from;
    std::optional<ColorValue> to;
    bool useAlpha = true;
    bool operator==(const ColorChange&) const = default;
  };
  using Variant = std::variant<BiLevel, Grayscale, Alpha, Luminance, Duotone, ColorChange>;

  Variant value = BiLevel{};

  bool operator==(const BlipEffect&) const = default;
};

}  // namespace qp::model
