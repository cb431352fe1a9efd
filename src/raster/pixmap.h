// A premultiplied RGBA8 pixel buffer, rows top to bottom without padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qp::raster {

struct Pixmap {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> data;  // width * height * 4 bytes, premultiplied R, G, B, A

  // A fully transparent pixmap of w x h pixels.
  static Pixmap transparent(uint32_t w, uint32_t h) {
    return Pixmap{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0)};
  }

  uint8_t* pixel(uint32_t x, uint32_t y) { return data.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const uint8_t* pixel(uint32_t x, uint32_t y) const {
    return data.data() + (static_cast<size_t>(y) * width + x) * 4;
  }
};

// v / 255 rounded to the nearest integer, for v up to 255 * 255.
inline uint8_t div255(uint32_t v) { return static_cast<uint8_t>((v + 128 + ((v + 128) >> 8)) >> 8); }

}  // namespace qp::raster
