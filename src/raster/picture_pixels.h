// A decoded picture: straight 8-bit RGBA, rows top to bottom without padding.
#pragma once

#include <cstdint>
#include <vector>

namespace qp::raster {

struct DecodedPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // straight R, G, B, A
};

// Straight pixels and the size the picture claims, before effects and premultiplication.
struct PictureDecode {
  DecodedPicture pixels;
  float natural_width = 0, natural_height = 0;
};

}  // namespace qp::raster
