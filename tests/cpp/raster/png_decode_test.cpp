#include "raster/bitmap_decode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "stream_fixture.h"

namespace qp::raster {
namespace png_long_stream {

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void put_chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  put_be32(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put_be32(png, static_cast<uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// The RGBA bytes of the 16 x 16 test picture: pixel (x, y) is (16x, 16y, 7, 255).
std::vector<uint8_t> test_pixels() {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) rgba.insert(rgba.end(), {uint8_t(x * 16), uint8_t(y * 16), 7, 255});
  }
  return rgba;
}

// One zlib stream holding the picture's filtered rows and then `trailing` more zero bytes, which
// a reader that inflates the whole stream has to go through after the last row.
std::vector<uint8_t> rows_then_zeros(uint64_t trailing) {
  const std::vector<uint8_t> rgba = test_pixels();
  std::vector<uint8_t> rows;
  for (int y = 0; y < 16; ++y) {
    rows.push_back(0);  // filter: none
    rows.insert(rows.end(), rgba.begin() + y * 64, rgba.begin() + (y + 1) * 64);
  }
  return test::deflate_then_zeros(rows, trailing);
}

std::vector<uint8_t> png_of(const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> header;
  put_be32(header, 16);
  put_be32(header, 16);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", stream);
  put_chunk(png, "IEND", {});
  return png;
}

TEST(PngDecode, StopsOnceThePictureIsComplete) {
  // 64 MiB of zeros after 1 KiB of rows, in about 64 KiB of compressed bytes. The cut file ends
  // halfway through that tail: a decoder that inflates the stream to its end reaches the cut and
  // refuses the picture; one that stops after the last row never reads that far.
  const std::vector<uint8_t> long_stream = rows_then_zeros(uint64_t{64} << 20);
  ASSERT_GT(long_stream.size(), 60000u);
  std::vector<uint8_t> cut = png_of(long_stream);
  cut.resize(33 + 8 + long_stream.size() / 2);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"stream ending at its pixels", png_of(rows_then_zeros(0))},
      {"stream going on past its pixels", png_of(long_stream)},
      {"file cut in the stream's tail", cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBudget budget;
    const std::optional<DecodedPicture> picture = decode_bitmap(c.bytes, budget);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 16u);
    EXPECT_EQ(picture->height, 16u);
    EXPECT_EQ(picture->rgba, test_pixels());
  }
}

TEST(PngDecode, AFileCutBeforeItsLastRowIsStillRefused) {
  const std::vector<uint8_t> stream = rows_then_zeros(0);
  std::vector<uint8_t> png = png_of(stream);
  png.resize(33 + 8 + stream.size() / 2);
  ImageBudget budget;
  EXPECT_FALSE(decode_bitmap(png, budget).has_value());
}

}  // namespace png_long_stream
}  // namespace qp::raster
