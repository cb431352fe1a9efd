// ColorValue: a colour as the document wrote it, before any theme or colour map is applied.
// Either an RGB text or the name of a colour-scheme slot (or neither), plus the adjustments the
// model keeps. Resolution to concrete RGB lives in the style library (style/color_resolve.h).
#pragma once

#include <optional>
#include <string>

namespace qp::model {

struct ColorValue {
  std::optional<std::string> rgb;         // six hexadecimal digits, no "#"
  std::optional<std::string> themeColor;  // scheme slot or colour-map name ("accent1", "text1")
  std::optional<std::string> themeTint;   // one byte as two upper-case hexadecimal digits
  std::optional<std::string> themeShade;  // one byte as two upper-case hexadecimal digits
  std::optional<bool> auto_;              // the "auto" flag (a C++ keyword, hence the underscore)
  std::optional<double> luminanceModulation;   // fraction, 1.0 = 100 %
  std::optional<double> luminanceOffset;       // fraction
  std::optional<double> saturationModulation;  // fraction
  std::optional<double> alpha;                 // opacity, 1.0 = opaque

  bool operator==(const ColorValue&) const = default;
};

}  // namespace qp::model
