// Hand-built BMP files for the decoder and picture tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace qp::raster::test {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
inline void put32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

// A BMP file with an info header of `header_size` bytes (40, or 108 with masks inside), then
// `extra` (masks after a 40-byte header, or the palette), then `pixels`.
inline Bytes bmp(int32_t w, int32_t h, uint16_t bits, uint32_t compression, const Bytes& extra, const Bytes& pixels,
          uint32_t header_size = 40, std::initializer_list<uint32_t> inside_masks = {}, uint32_t colors_used = 0) {
  Bytes b = {'B', 'M'};
  const uint32_t offset = 14 + header_size + static_cast<uint32_t>(extra.size());
  put32(b, offset + static_cast<uint32_t>(pixels.size()));
  put32(b, 0);
  put32(b, offset);
  put32(b, header_size);
  put32(b, static_cast<uint32_t>(w));
  put32(b, static_cast<uint32_t>(h));
  put16(b, 1);
  put16(b, bits);
  put32(b, compression);
  put32(b, static_cast<uint32_t>(pixels.size()));
  put32(b, 2835);
  put32(b, 2835);
  put32(b, colors_used);
  put32(b, 0);
  for (uint32_t m : inside_masks) put32(b, m);
  while (b.size() < 14 + header_size) b.push_back(0);
  b.insert(b.end(), extra.begin(), extra.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// A w x h 24-bit picture of one colour.
inline Bytes solid_bmp(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) / 4 * 4;
  Bytes pixels(stride * static_cast<uint32_t>(h), 0);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = pixels.data() + y * stride + x * 3;
      p[0] = b, p[1] = g, p[2] = r;
    }
  }
  return bmp(w, h, 24, 0, {}, pixels);
}

}  // namespace qp::raster::test
