/*
 * Decodes small hand-built BMP files and compares the size and RGBA bytes with values worked out
 * by hand. The `decode` helper flattens a picture into one byte vector and turns a refusal into an
 * empty one, so the layout and damage tests can run as tables. The last test calls the decoder
 * directly with an admission callback that says no, to see what the callback is told and that its
 * answer counts.
 */
#include "raster/bmp_decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "bmp_fixture.h"

namespace qp::raster {
namespace {

using test::bmp;
using test::Bytes;

// Admits every size, so a refusal in the tables comes from the decoder itself.
const PictureAdmission kAny = [](uint64_t, uint64_t, uint64_t) { return true; };

// A decoded picture gives at least its two size bytes, so an empty result can only mean refusal.
// Width and height are cut to one byte each, which limits the test pictures to 255 pixels a side.
Bytes decode(const Bytes& file) {
  auto pic = decode_bmp(file, kAny);
  if (!pic) return {};
  Bytes out = {static_cast<uint8_t>(pic->width), static_cast<uint8_t>(pic->height)};
  out.insert(out.end(), pic->rgba.begin(), pic->rgba.end());
  return out;
}

TEST(BmpDecode, PixelLayouts) {
  struct Case {
    const char* what;
    Bytes file;
    Bytes want;  // width, height, then RGBA rows top to bottom
  };
  const Bytes palette = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};  // red green blue white (BGRX)
  // In the RLE8 case the bottom row gets two green pixels and its third falls back to index 0,
  // red. The delta then skips one pixel of the top row, and the literal run 3, 2, 1 starts at x =
  // 1: white and blue fill the row, and the third value lies past its end and is dropped. In the
  // 5-5-5 case 0x7C1F has red and blue at 31 and green at 0, hence 255, 0, 255.
  const Case cases[] = {
      {"24-bit bottom-up rows padded to 4 bytes",
       bmp(2, 2, 24, 0, {}, {255, 0, 0, 0, 255, 0, 0, 0, /* bottom */ 0, 0, 255, 255, 255, 255, 0, 0}),
       {2, 2, 255, 0, 0, 255, 255, 255, 255, 255, 0, 0, 255, 255, 0, 255, 0, 255}},
      {"24-bit top-down", bmp(1, -2, 24, 0, {}, {0, 0, 255, 0, 255, 0, 0, 0}),
       {1, 2, 255, 0, 0, 255, 0, 0, 255, 255}},
      {"32-bit plain is BGRX, alpha ignored", bmp(1, 1, 32, 0, {}, {1, 2, 3, 4}), {1, 1, 3, 2, 1, 255}},
      {"32-bit bit fields with alpha", bmp(1, 1, 32, 3, {}, {1, 2, 3, 4}, 108, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
       {1, 1, 3, 2, 1, 4}},
      {"32-bit masks after a 40-byte header", bmp(1, 1, 32, 3, {0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0}, {1, 2, 3, 4}),
       {1, 1, 4, 3, 2, 255}},
      {"16-bit plain is 5-5-5", bmp(1, 1, 16, 0, {}, {0x1F, 0x7C, 0, 0}), {1, 1, 255, 0, 255, 255}},
      {"16-bit 5-6-5 masks widen by truncation",
       bmp(1, 1, 16, 3, {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}, {0x20, 0x00, 0, 0}),
       {1, 1, 0, 4, 0, 255}},  // green 1 of 63: 255 / 63 = 4
      {"8-bit palette", bmp(2, 1, 8, 0, palette, {3, 1, 0, 0}, 40, {}, 4), {2, 1, 255, 255, 255, 255, 0, 255, 0, 255}},
      {"4-bit palette, high nibble first", bmp(2, 1, 4, 0, palette, {0x21, 0, 0, 0}, 40, {}, 4),
       {2, 1, 0, 0, 255, 255, 0, 255, 0, 255}},
      {"1-bit palette, high bit first", bmp(3, 1, 1, 0, Bytes(palette.begin(), palette.begin() + 8), {0xA0, 0, 0, 0}),
       {3, 1, 0, 255, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255}},
      {"index past the palette is black", bmp(1, 1, 8, 0, Bytes(palette.begin(), palette.begin() + 4), {9, 0, 0, 0}, 40, {}, 1),
       {1, 1, 0, 0, 0, 255}},
      {"RLE8 runs, literal run and delta; skipped pixels take index 0",
       bmp(3, 2, 8, 1, palette, {2, 1, 0, 0, /* bottom row: green green, end of line */
                                 0, 2, 1, 0, /* delta right 1 */ 0, 3, 3, 2, 1, 0, /* literal (padded) */ 0, 1},
           40, {}, 4),
       {3, 2, /* top */ 255, 0, 0, 255, 255, 255, 255, 255, 0, 0, 255, 255,
        /* bottom */ 0, 255, 0, 255, 0, 255, 0, 255, 255, 0, 0, 255}},
      {"RLE4 alternates nibbles", bmp(3, 1, 4, 2, palette, {3, 0x12, 0, 1}, 40, {}, 4),
       {3, 1, 0, 255, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.file), c.want) << c.what;
}

TEST(BmpDecode, DamagedFilesAreRefused) {
  const Bytes good = bmp(2, 2, 24, 0, {}, Bytes(16, 7));
  // Guards the cases derived from `good`: they mean something only if the undamaged file decodes.
  ASSERT_FALSE(decode(good).empty());
  struct Case {
    const char* what;
    Bytes file;
  };
  Bytes truncated = good;
  // Each row is 6 bytes of pixels and 2 of padding, so cutting 3 bytes removes a real colour byte
  // and not just padding.
  truncated.resize(truncated.size() - 3);
  Bytes far_offset = good;
  // Bytes 10 and 11 are the low half of the pixel offset, which becomes 65535 in a file of 70
  // bytes. Byte 14, changed below, is the low byte of the header size.
  far_offset[10] = 0xFF, far_offset[11] = 0xFF;
  Bytes small_header = good;
  small_header[14] = 20;
  const Case cases[] = {
      {"empty", {}},
      {"signature only", {'B', 'M'}},
      {"pixels cut short", truncated},
      {"pixel offset past the end", far_offset},
      {"unknown header size", small_header},
      {"zero width", bmp(0, 2, 24, 0, {}, Bytes(16, 0))},
      {"zero height", bmp(2, 0, 24, 0, {}, Bytes(16, 0))},
      {"unsupported depth", bmp(1, 1, 7, 0, {}, Bytes(4, 0))},
      {"JPEG inside", bmp(1, 1, 24, 4, {}, Bytes(4, 0))},
      {"RLE8 with the wrong depth", bmp(1, 1, 24, 1, {}, Bytes(4, 0))},
      {"RLE stream ends early", bmp(4, 2, 8, 1, {}, {2, 1})},
      {"literal run past the end", bmp(4, 1, 8, 1, {}, {0, 9, 1, 2})},
      {"huge width", bmp(0x7FFFFFFF, 0x7FFFFFFF, 24, 0, {}, Bytes(4, 0))},
  };
  for (const auto& c : cases) EXPECT_TRUE(decode(c.file).empty()) << c.what;
}

TEST(BmpDecode, AdmissionComesBeforeDecodingAndCanRefuse) {
  const Bytes file = bmp(3, 2, 24, 0, {}, Bytes(24, 9));
  uint64_t seen_w = 0, seen_h = 0;
  const PictureAdmission refuse = [&](uint64_t w, uint64_t h, uint64_t) {
    seen_w = w, seen_h = h;
    return false;
  };
  // The file itself is well formed, so only the callback can cause this refusal. The sizes start
  // at 0, so finding 3 and 2 also shows that it was called.
  EXPECT_FALSE(decode_bmp(file, refuse));
  EXPECT_EQ(seen_w, 3u);
  EXPECT_EQ(seen_h, 2u);
}

}  // namespace
}  // namespace qp::raster
