// Pictures whose data goes on far past their pixels: each decoder stops once the picture is
// complete. The long files are also cut short inside their tail, so that a decoder reading on to
// the end would meet the cut and refuse the picture; one that stops never reads that far.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "bmp_fixture.h"
#include "raster/bitmap_decode.h"
#include "stream_fixture.h"

namespace qp::raster {
namespace picture_stream {

using test::Bytes;

// Pixel (x, y) of the 16 x 16 test picture.
uint8_t red(int x, int y) { return static_cast<uint8_t>(x * 16 + y); }

Bytes rgba_pixels() {
  Bytes rgba;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) rgba.insert(rgba.end(), {red(x, y), uint8_t(255 - red(x, y)), 7, 255});
  }
  return rgba;
}

std::optional<DecodedPicture> decode(const Bytes& bytes) {
  ImageBudget budget;
  return decode_bitmap(bytes, budget);
}

// --- GIF: one frame whose data blocks go on past its pixels.

int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// A 256-colour GIF of the test picture, colour i being (i, 255 - i, 7); `tail` data blocks of 255
// bytes are put after the frame's own, before their end.
Bytes gif_of(size_t tail) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &error);
  EXPECT_NE(gif, nullptr);
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (int i = 0; i < 256; ++i) map->Colors[i] = GifColorType{uint8_t(i), uint8_t(255 - i), 7};
  EXPECT_EQ(EGifPutScreenDesc(gif, 16, 16, 8, 0, map), GIF_OK);
  GifFreeMapObject(map);
  EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, 16, 16, false, nullptr), GIF_OK);
  for (int y = 0; y < 16; ++y) {
    GifPixelType row[16];
    for (int x = 0; x < 16; ++x) row[x] = red(x, y);
    EXPECT_EQ(EGifPutLine(gif, row, 16), GIF_OK);
  }
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  // Header, screen, colour table, image descriptor, code size, then the data blocks.
  size_t at = 13 + 3 * 256;
  EXPECT_EQ(out.at(at), 0x2C);
  at += 10 + 1;
  while (out.at(at) != 0) at += 1 + out[at];
  Bytes blocks;
  for (size_t i = 0; i < tail; ++i) {
    blocks.push_back(255);
    blocks.insert(blocks.end(), 255, 0xA5);
  }
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), blocks.begin(), blocks.end());
  return out;
}

// --- JPEG: more scans after the picture's.

Bytes jpeg_of(bool progressive) {
  jpeg_compress_struct c;
  jpeg_error_mgr error;
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = 16;
  c.image_height = 16;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  const Bytes rgba = rgba_pixels();
  for (int y = 0; y < 16; ++y) {
    JSAMPLE row[48];
    for (int x = 0; x < 16; ++x) std::memcpy(row + 3 * x, rgba.data() + (y * 16 + x) * 4, 3);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  jpeg_destroy_compress(&c);
  return out;
}

// The file with its last scan written `copies` more times before the end marker.
Bytes repeat_last_scan(Bytes jpeg, size_t copies) {
  size_t last = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last = i;
  }
  EXPECT_GT(last, 0u);
  const size_t end = jpeg.size() - 2;  // the end marker
  const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(last), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
  Bytes more;
  for (size_t i = 0; i < copies; ++i) more.insert(more.end(), scan.begin(), scan.end());
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(end), more.begin(), more.end());
  return jpeg;
}

// --- TIFF: one deflated strip whose stream goes on past the strip.

void put_entry(Bytes& b, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  test::put16(b, tag);
  test::put16(b, type);
  test::put32(b, count);
  test::put32(b, value);
}

// An 8-bit RGBA TIFF of the test picture, its one strip deflated with `trailing` zero bytes after
// the rows; `cut` keeps only that share of the compressed strip (its byte count says so).
Bytes tiff_of(uint64_t trailing, double cut) {
  Bytes strip = test::deflate_then_zeros(rgba_pixels(), trailing);
  strip.resize(static_cast<size_t>(static_cast<double>(strip.size()) * cut));
  constexpr uint16_t kShort = 3, kLong = 4;
  constexpr uint32_t kEntries = 11, kIfd = 8, kBits = kIfd + 2 + 12 * kEntries + 4, kStrip = kBits + 8;
  Bytes b = {'I', 'I', 42, 0};
  test::put32(b, kIfd);
  test::put16(b, kEntries);
  put_entry(b, 256, kShort, 1, 16);                                   // width
  put_entry(b, 257, kShort, 1, 16);                                   // height
  put_entry(b, 258, kShort, 4, kBits);                                // bits per sample
  put_entry(b, 259, kShort, 1, 8);                                    // deflate
  put_entry(b, 262, kShort, 1, 2);                                    // RGB
  put_entry(b, 273, kLong, 1, kStrip);                                // strip offset
  put_entry(b, 277, kShort, 1, 4);                                    // samples per pixel
  put_entry(b, 278, kShort, 1, 16);                                   // rows per strip
  put_entry(b, 279, kLong, 1, static_cast<uint32_t>(strip.size()));  // strip bytes
  put_entry(b, 284, kShort, 1, 1);                                    // contiguous
  put_entry(b, 338, kShort, 1, 2);                                    // unassociated alpha
  test::put32(b, 0);
  for (int i = 0; i < 4; ++i) test::put16(b, 8);
  b.insert(b.end(), strip.begin(), strip.end());
  return b;
}

// --- WebP: a lossless picture whose chunk goes on past its bitstream.

Bytes webp_of(size_t trailing) {
  const Bytes rgba = rgba_pixels();
  uint8_t* encoded = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(rgba.data(), 16, 16, 64, &encoded);
  EXPECT_GT(size, 20u);
  Bytes out(encoded, encoded + size);
  WebPFree(encoded);
  EXPECT_EQ(std::memcmp(out.data() + 12, "VP8L", 4), 0);
  const auto set32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const auto get32 = [&](size_t at) {
    return uint32_t{out[at]} | uint32_t{out[at + 1]} << 8 | uint32_t{out[at + 2]} << 16 | uint32_t{out[at + 3]} << 24;
  };
  const uint32_t chunk = get32(16) + static_cast<uint32_t>(trailing);
  out.resize(20 + get32(16));
  out.insert(out.end(), trailing, 0xFF);
  if (chunk & 1) out.push_back(0);
  set32(16, chunk);
  set32(4, static_cast<uint32_t>(out.size() - 8));
  return out;
}

// --- BMP: an RLE8 picture whose rows carry long runs past their end.

Bytes bmp_rle_of(size_t runs_past_each_row) {
  Bytes palette;
  for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {7, uint8_t(255 - i), uint8_t(i), 0});
  Bytes data;
  for (int line = 0; line < 16; ++line) {
    const int y = 15 - line;  // rows are stored from the bottom
    for (int x = 0; x < 16; ++x) data.insert(data.end(), {1, red(x, y)});
    for (size_t i = 0; i < runs_past_each_row; ++i) data.insert(data.end(), {255, 0});
    data.insert(data.end(), {0, 0});
  }
  data.insert(data.end(), {0, 1});
  return test::bmp(16, 16, 8, 1, palette, data, 40, {}, 256);
}

Bytes cut_at(Bytes bytes, double share) {
  bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * share));
  return bytes;
}

TEST(PictureStreams, DecodersStopOnceThePictureIsComplete) {
  const Bytes rgba = rgba_pixels();
  const Bytes baseline = jpeg_of(false);
  const std::optional<DecodedPicture> baseline_read = decode(baseline);
  ASSERT_TRUE(baseline_read.has_value());
  const Bytes progressive = jpeg_of(true);
  ASSERT_TRUE(decode(progressive).has_value());
  struct Case {
    const char* name;
    Bytes bytes;
    const Bytes* expect;  // the picture's RGBA, when the extra data leaves it as it was
  };
  const Case cases[] = {
      {"GIF", gif_of(0), &rgba},
      // 16 MiB of data blocks after the frame's, cut in their middle: giflib reads every block of
      // the frame after its last row, so that reading stops only where the reader stops it.
      {"GIF with data blocks past its pixels, cut", cut_at(gif_of(65536), 0.5), &rgba},
      {"GIF with data blocks past its pixels", gif_of(4096), &rgba},
      // Another copy of the one scan after it; a reader going on to the end marker meets a scan
      // where none may be.
      {"baseline JPEG with scans after its own", repeat_last_scan(baseline, 1000), &baseline_read->rgba},
      // A refinement scan read again refines again: the picture is whole, its pixels another.
      {"progressive JPEG with a few more scans", repeat_last_scan(progressive, 20), nullptr},
      {"TIFF", tiff_of(0, 1.0), &rgba},
      // 64 MiB of zeros after the rows in about 64 KiB, of which only the first half is there.
      {"TIFF strip deflated past its rows, cut", tiff_of(uint64_t{64} << 20, 0.5), &rgba},
      {"WebP with its chunk going on past the bitstream", webp_of(1 << 20), &rgba},
      {"RLE BMP with runs past each row's end", bmp_rle_of(20000), &rgba},
      {"RLE BMP cut after its last row", cut_at(bmp_rle_of(0), 0.999), &rgba},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<DecodedPicture> picture = decode(c.bytes);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 16u);
    EXPECT_EQ(picture->height, 16u);
    if (c.expect) {
      EXPECT_EQ(picture->rgba, *c.expect);
    }
  }
}

TEST(PictureStreams, AJpegOfEndlessScansIsRefused) {
  // Each scan walks the whole picture; thousands of them in a small file cost far more than the
  // picture needs.
  EXPECT_FALSE(decode(repeat_last_scan(jpeg_of(true), 5000)).has_value());
}

TEST(PictureStreams, AGifCutBeforeItsPixelsEndIsStillRefused) {
  // The end of the data is handed over only once the last row is asked for.
  EXPECT_FALSE(decode(cut_at(gif_of(0), 0.9)).has_value());
}

}  // namespace picture_stream
}  // namespace qp::raster
