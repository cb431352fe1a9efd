/*
 * Tests how an orientation value is applied to a picture and how it is read from EXIF data. The
 * first test turns a small numbered picture in place and compares a text form of its size and
 * pixel order. The second builds TIFF blocks byte by byte, in either byte order, and expects 1,
 * the upright value, for input that cannot be used.
 */
#include "raster/orientation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qp::raster {
namespace {

// A 3 x 2 picture whose pixels are numbered 0..5 in their red byte.
DecodedPicture numbered() {
  DecodedPicture p;
  p.width = 3;
  p.height = 2;
  for (uint8_t i = 0; i < 6; ++i) p.rgba.insert(p.rgba.end(), {i, 0, 0, 255});
  return p;
}

// Writes each pixel's red byte as one digit, so it suits values 0 to 9; the unturned picture gives
// 3x2:012345.
std::string layout(const DecodedPicture& p) {
  std::string s = std::to_string(p.width) + "x" + std::to_string(p.height) + ":";
  for (size_t i = 0; i < p.rgba.size(); i += 4) s += static_cast<char>('0' + p.rgba[i]);
  return s;
}

TEST(Orientation, EachValueTurnsThePictureUpright) {
  // 012     stored picture
  // 345
  const std::pair<uint16_t, const char*> cases[] = {
      {1, "3x2:012345"}, {2, "3x2:210543"}, {3, "3x2:543210"}, {4, "3x2:345012"},
      {5, "2x3:031425"},  // transpose
      {6, "2x3:304152"},  // a quarter turn clockwise
      {7, "2x3:524130"},  // transverse
      {8, "2x3:251403"},  // a quarter turn anticlockwise
      {0, "3x2:012345"}, {9, "3x2:012345"},
  };
  for (const auto& [value, want] : cases) {
    DecodedPicture p = numbered();
    apply_orientation(p, value);
    EXPECT_EQ(layout(p), want) << value;
  }
}

// The directory starts at offset 8 and holds two 12-byte entries, so the block is 8 + 2 + 24 = 34
// bytes long.
std::vector<uint8_t> tiff_with_orientation(bool little, uint16_t type, uint16_t value) {
  auto u16 = [&](uint16_t v) {
    return little ? std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)} : std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)};
  };
  std::vector<uint8_t> b = little ? std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0}
                                  : std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8};
  auto add = [&](const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); };
  add(u16(2));
  add(u16(0x010F));  // Make, skipped
  add(u16(2));
  add(little ? std::vector<uint8_t>{1, 0, 0, 0} : std::vector<uint8_t>{0, 0, 0, 1});
  add({'X', 0, 0, 0});
  add(u16(0x0112));
  add(u16(type));
  add(little ? std::vector<uint8_t>{1, 0, 0, 0} : std::vector<uint8_t>{0, 0, 0, 1});
  add(u16(value));
  add({0, 0});
  return b;
}

TEST(Orientation, ReadFromExifBlocks) {
  EXPECT_EQ(exif_orientation(tiff_with_orientation(true, 3, 6)), 6);
  EXPECT_EQ(exif_orientation(tiff_with_orientation(false, 3, 8)), 8);
  auto with_header = tiff_with_orientation(true, 3, 3);
  with_header.insert(with_header.begin(), {'E', 'x', 'i', 'f', 0, 0});
  EXPECT_EQ(exif_block_orientation(with_header), 3);
  // Out of range, of the wrong type, damaged or cut short: upright.
  EXPECT_EQ(exif_orientation(tiff_with_orientation(true, 3, 9)), 1);
  // Type 4 is a 32-bit LONG. Its little-endian bytes would still read as 6, so the 1 comes from
  // the type.
  EXPECT_EQ(exif_orientation(tiff_with_orientation(true, 4, 6)), 1);
  auto cut = tiff_with_orientation(true, 3, 6);
  // The Make entry ends at byte 22, so 24 bytes keep the orientation entry's tag but lose its type
  // and value.
  cut.resize(24);
  EXPECT_EQ(exif_orientation(cut), 1);
  EXPECT_EQ(exif_orientation(std::vector<uint8_t>{'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0xFF}), 1);
  EXPECT_EQ(exif_orientation({}), 1);
}

}  // namespace
}  // namespace qp::raster
