// Colour values the style tests start from: an RGB hex colour or a scheme colour, no transforms.
#pragma once

#include "model/color.h"

namespace qp::style::test {

inline model::ColorValue rgb(const char* hex) {
  model::ColorValue c;
  c.rgb = hex;
  return c;
}

inline model::ColorValue scheme(const char* name) {
  model::ColorValue c;
  c.themeColor = name;
  return c;
}

}  // namespace qp::style::test
