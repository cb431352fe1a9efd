#include "raster/png_encode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace qp::raster {
namespace {

TEST(Unpremultiply, RoundsHalfUpAndKeepsEnds) {
  struct Case {
    std::array<uint8_t, 4> in, out;
  };
  const Case cases[] = {{{64, 32, 0, 128}, {128, 64, 0, 128}},
                        {{1, 0, 0, 2}, {128, 0, 0, 2}},
                        {{0, 0, 0, 0}, {0, 0, 0, 0}},
                        {{9, 8, 7, 255}, {9, 8, 7, 255}},
                        {{200, 0, 0, 100}, {255, 0, 0, 100}}};
  for (const auto& c : cases) {
    std::array<uint8_t, 4> px = c.in;
    unpremultiply(px);
    EXPECT_EQ(px, c.out);
  }
}

TEST(EncodePng, HoldsOnlyTheThreeChunksAndTheStraightPixels) {
  Pixmap pm;
  pm.width = 3;
  pm.height = 2;
  pm.data = {64, 32, 0, 128, 255, 0, 0, 255, 0, 0, 0, 0, 1, 2, 3, 255, 0, 0, 0, 0, 10, 20, 30, 255};
  auto png = encode_png(pm);
  ASSERT_TRUE(png);
  const std::vector<uint8_t>& b = *png;
  ASSERT_GT(b.size(), 8u);
  std::vector<std::string> chunks;
  std::vector<uint8_t> idat;
  size_t at = 8;
  while (at + 12 <= b.size()) {
    const uint32_t len = (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
    const std::string type(b.begin() + static_cast<long>(at) + 4, b.begin() + static_cast<long>(at) + 8);
    chunks.push_back(type);
    if (type == "IDAT") idat.assign(b.begin() + static_cast<long>(at) + 8, b.begin() + static_cast<long>(at + 8 + len));
    const uLong crc = crc32(0L, b.data() + at + 4, len + 4);
    const size_t c = at + 8 + len;
    EXPECT_EQ(crc, (uLong{b[c]} << 24) | (uLong{b[c + 1]} << 16) | (uLong{b[c + 2]} << 8) | b[c + 3]) << type;
    at = c + 4;
  }
  EXPECT_EQ(at, b.size());
  EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  std::vector<uint8_t> raw(2 * (1 + 3 * 4));
  uLongf raw_len = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &raw_len, idat.data(), idat.size()), Z_OK);
  ASSERT_EQ(raw_len, raw.size());
  // Undo the row filters and compare with the straight pixels.
  const std::vector<uint8_t> expected = {128, 64, 0, 128, 255, 0, 0, 255, 0, 0, 0, 0,
                                         1, 2, 3, 255, 0, 0, 0, 0, 10, 20, 30, 255};
  std::vector<uint8_t> out;
  for (size_t y = 0; y < 2; ++y) {
    const uint8_t type = raw[y * 13];
    for (size_t i = 0; i < 12; ++i) {
      const int a = i >= 4 ? out[y * 12 + i - 4] : 0;
      const int up = y > 0 ? out[(y - 1) * 12 + i] : 0;
      const int c = (y > 0 && i >= 4) ? out[(y - 1) * 12 + i - 4] : 0;
      int pred = 0;
      if (type == 1) pred = a;
      if (type == 2) pred = up;
      if (type == 3) pred = (a + up) / 2;
      if (type == 4) {
        const int p = a + up - c, pa = std::abs(p - a), pb = std::abs(p - up), pc = std::abs(p - c);
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? up : c);
      }
      out.push_back(static_cast<uint8_t>(raw[y * 13 + 1 + i] + pred));
    }
  }
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace qp::raster
