/*
 * Finds the orientation value in the metadata bytes, then applies it by copying pixels into a new
 * buffer. Unusable metadata yields 1, which apply_orientation treats as nothing to do, so callers
 * can pass the value on unchecked.
 */
#include "raster/orientation.h"

#include <cstring>
#include <utility>

namespace qp::raster {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

}  // namespace

uint16_t exif_orientation(std::span<const uint8_t> tiff) {
  if (tiff.size() < 8) return 1;
  bool little = false;
  if (tiff[0] == 'I' && tiff[1] == 'I' && tiff[2] == 42 && tiff[3] == 0) {
    little = true;
  } else if (!(tiff[0] == 'M' && tiff[1] == 'M' && tiff[2] == 0 && tiff[3] == 42)) {
    return 1;
  }
  // Neither reader checks its range; the size tests before each use do.
  const auto u16 = [&](size_t at) -> uint16_t {
    return little ? static_cast<uint16_t>(tiff[at] | tiff[at + 1] << 8)
                  : static_cast<uint16_t>(tiff[at] << 8 | tiff[at + 1]);
  };
  const auto u32 = [&](size_t at) -> uint32_t {
    return little ? (uint32_t{tiff[at]} | uint32_t{tiff[at + 1]} << 8 | uint32_t{tiff[at + 2]} << 16 |
                     uint32_t{tiff[at + 3]} << 24)
                  : (uint32_t{tiff[at]} << 24 | uint32_t{tiff[at + 1]} << 16 | uint32_t{tiff[at + 2]} << 8 |
                     uint32_t{tiff[at + 3]});
  };
  // Held in 64 bits so that an offset near the 32-bit limit cannot wrap in the sums below.
  const uint64_t ifd = u32(4);
  if (ifd + 2 > tiff.size()) return 1;
  const uint16_t count = u16(ifd);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = ifd + 2 + uint64_t{i} * 12;
    // Checked per entry, so a tag found before the cut in a truncated directory still counts.
    if (entry + 12 > tiff.size()) return 1;
    if (u16(entry) != kOrientationTag) continue;
    if (u16(entry + 2) != kShortType || u32(entry + 4) < 1) return 1;
    // A 16-bit value fills the first two bytes of the four-byte value field in either byte order.
    const uint16_t value = u16(entry + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

uint16_t exif_block_orientation(std::span<const uint8_t> block) {
  static constexpr uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  // Offsets in the block count from the byte-order mark, so the prefix must go first.
  if (block.size() >= 6 && std::memcmp(block.data(), kHeader, 6) == 0) block = block.subspan(6);
  return exif_orientation(block);
}

void apply_orientation(DecodedPicture& picture, uint16_t orientation) {
  if (orientation < 2 || orientation > 8) return;
  const uint32_t w = picture.width, h = picture.height;
  // Values 5 to 8 exchange width and height.
  const bool swap = orientation >= 5;
  const uint32_t ow = swap ? h : w, oh = swap ? w : h;
  std::vector<uint8_t> out(picture.rgba.size());
  for (uint32_t y = 0; y < oh; ++y) {
    for (uint32_t x = 0; x < ow; ++x) {
      // Maps each output pixel back to its source. For orientation 6 with w = 3 and h = 2, output
      // (0, 0) comes from source (0, 1), the bottom left corner.
      uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x, sy = y; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sx = x, sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
      }
      std::memcpy(out.data() + (static_cast<size_t>(y) * ow + x) * 4,
                  picture.rgba.data() + (static_cast<size_t>(sy) * w + sx) * 4, 4);
    }
  }
  picture.width = ow;
  picture.height = oh;
  picture.rgba = std::move(out);
}

}  // namespace qp::raster
