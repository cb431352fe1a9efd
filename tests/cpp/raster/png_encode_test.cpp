/*
 * Checks the PNG encoder by undoing its work: a pixmap goes through encode_png, its chunks are
 * walked, the IDAT bytes are inflated with zlib and the row filters are reversed here, without the
 * project's own decoder. The bytes that come out must equal the straight pixels, the form in which
 * PNG stores colour beside alpha. The two filter tests use opaque pixmaps, where premultiplied and
 * straight bytes are the same, so the pixmap's own data serves as the expected result. They also
 * collect the filter types met, to prove that the intended filter code really ran.
 */
#include "raster/png_encode.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <set>
#include <string>

namespace qp::raster {
namespace {

// The straight pixels of filtered PNG rows (a type byte, then 4 x width bytes, per row); the
// filter types met are added to `types`.
std::vector<uint8_t> unfilter(const std::vector<uint8_t>& raw, size_t width, size_t height,
                              std::set<int>* types = nullptr) {
  // Rows are n + 1 bytes apart in `raw` because of the type byte, but n bytes apart in `out`;
  // mixing the two strides would shift each row after the first.
  const size_t n = width * 4;
  std::vector<uint8_t> out;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t type = raw[y * (n + 1)];
    if (types) types->insert(type);
    for (size_t i = 0; i < n; ++i) {
      // Neighbours are read from `out`, the bytes already restored, since PNG predicts from
      // unfiltered values. The left one lies 4 bytes back, the same channel of the previous pixel,
      // and counts as 0 at the row's start.
      const int a = i >= 4 ? out[y * n + i - 4] : 0;
      const int up = y > 0 ? out[(y - 1) * n + i] : 0;
      const int c = (y > 0 && i >= 4) ? out[(y - 1) * n + i - 4] : 0;
      int pred = 0;
      if (type == 1) pred = a;
      if (type == 2) pred = up;
      if (type == 3) pred = (a + up) / 2;
      if (type == 4) {
        // Paeth: take whichever of left, up and upper left is nearest to a + up - c, with ties
        // going to left, then up. Another tie order would decode some bytes wrongly. For a = 10,
        // up = 20, c = 10 the estimate is 20, so up is chosen.
        const int p = a + up - c, pa = std::abs(p - a), pb = std::abs(p - up), pc = std::abs(p - c);
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? up : c);
      }
      // The cast keeps the sum modulo 256, as the filters are defined: 250 + 10 gives 4.
      out.push_back(static_cast<uint8_t>(raw[y * (n + 1) + 1 + i] + pred));
    }
  }
  return out;
}

// The IDAT data of a PNG, inflated.
std::vector<uint8_t> inflated_rows(const std::vector<uint8_t>& png, size_t expected_size) {
  std::vector<uint8_t> idat;
  // Chunks start after the 8-byte signature. Each needs at least 12 bytes: length, type and CRC at
  // 4 bytes apiece, with the data between type and CRC.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t len = (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) | png[at + 3];
    if (std::string(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8) == "IDAT") {
      idat.insert(idat.end(), png.begin() + static_cast<long>(at) + 8, png.begin() + static_cast<long>(at + 8 + len));
    }
    at += 12 + len;
  }
  std::vector<uint8_t> raw(expected_size);
  uLongf raw_len = raw.size();
  // Rows longer than `raw` make uncompress fail, and shorter ones show up in `raw_len`; both give
  // the empty result that callers take as failure.
  if (uncompress(raw.data(), &raw_len, idat.data(), idat.size()) != Z_OK || raw_len != raw.size()) return {};
  return raw;
}

TEST(Unpremultiply, RoundsHalfUpAndKeepsEnds) {
  struct Case {
    std::array<uint8_t, 4> in, out;
  };
  // In the first case 64 · 255 / 128 = 127.5 rounds up to 128. The last has a colour above its
  // alpha: 200 · 255 / 100 = 510 is held at 255.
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
    // A chunk's CRC covers its type and data but not its length, hence the start at `at + 4` and
    // the 4 extra bytes.
    const uLong crc = crc32(0L, b.data() + at + 4, len + 4);
    const size_t c = at + 8 + len;
    EXPECT_EQ(crc, (uLong{b[c]} << 24) | (uLong{b[c + 1]} << 16) | (uLong{b[c + 2]} << 8) | b[c + 3]) << type;
    at = c + 4;
  }
  // Equality means that the chunks fill the file exactly, with nothing after the last CRC.
  EXPECT_EQ(at, b.size());
  EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  std::vector<uint8_t> raw(2 * (1 + 3 * 4));
  uLongf raw_len = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &raw_len, idat.data(), idat.size()), Z_OK);
  ASSERT_EQ(raw_len, raw.size());
  // Undo the row filters and compare with the straight pixels.
  const std::vector<uint8_t> expected = {128, 64, 0, 128, 255, 0, 0, 255, 0, 0, 0, 0,
                                         1, 2, 3, 255, 0, 0, 0, 0, 10, 20, 30, 255};
  const std::vector<uint8_t> out = unfilter(raw, 3, 2);
  EXPECT_EQ(out, expected);
}

// The pixmap encoded, inflated and unfiltered back to straight pixels (empty when any step
// fails); `types` collects the filter types of its rows.
std::vector<uint8_t> encoded_and_unfiltered(Pixmap& pm, std::set<int>* types) {
  const uint32_t w = pm.width, h = pm.height;
  auto png = encode_png(pm);
  if (!png) return {};
  const std::vector<uint8_t> raw = inflated_rows(*png, h * (1 + w * 4));
  if (raw.empty()) return {};
  return unfilter(raw, w, h, types);
}

TEST(EncodePng, EveryFilterChoiceDecodesExactly) {
  // Rows made for different filters: noise, horizontal ramps, repeats of the row above, and
  // ramps in both directions.
  const uint32_t w = 48, h = 40;
  Pixmap pm = Pixmap::transparent(w, h);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = pm.pixel(x, y);
      // Row 0 is noise, so the copying case first runs at y = 2 and `y - 1` never goes below zero.
      // It repeats the ramp of row 1, which the up filter turns into zeros.
      switch (y % 4) {
        case 0:
          for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
          break;
        case 1: px[0] = px[1] = px[2] = static_cast<uint8_t>(x * 5); break;
        case 2: std::copy_n(pm.pixel(x, y - 1), 3, px); break;
        default: px[0] = static_cast<uint8_t>(x * 3 + y * 2), px[1] = static_cast<uint8_t>(y * 6), px[2] = static_cast<uint8_t>(x * 7);
      }
      px[3] = 255;
    }
  }
  // Copied before encoding, because the helper takes the pixmap by non-const reference.
  const std::vector<uint8_t> straight = pm.data;
  std::set<int> types;
  EXPECT_EQ(encoded_and_unfiltered(pm, &types), straight);
  EXPECT_GE(types.size(), 3u);
}

TEST(EncodePng, PaethRowsOfEveryWidthDecodeExactly) {
  // Smooth shading in both directions with a little noise favours the Paeth filter; widths
  // around multiples of two pixels cover the eight-byte steps and the bytes after them.
  std::set<int> types;
  uint32_t seed = 99;
  for (uint32_t w : {1u, 2u, 3u, 5u, 17u, 64u}) {
    const uint32_t h = 24;
    Pixmap pm = Pixmap::transparent(w, h);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* px = pm.pixel(x, y);
        seed = seed * 1103515245 + 12345;
        // The slope down the rows differs per channel (13, 26, 39), and the noise adds only 0 to
        // 3, so neighbours stay good predictors.
        for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>(x * 9 + y * 13 * (k + 1) + ((seed >> (16 + k)) & 3));
        px[3] = 255;
      }
    }
    const std::vector<uint8_t> straight = pm.data;
    EXPECT_EQ(encoded_and_unfiltered(pm, &types), straight) << w;
  }
  // `types` gathers over all the widths, so one Paeth row anywhere is enough; a set counts a value
  // at most once.
  EXPECT_EQ(types.count(4), 1u);
}

}  // namespace
}  // namespace qp::raster
