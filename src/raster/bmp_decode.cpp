/*
 * Decodes in a fixed order: the header fields land in one Header, the channel masks and palette
 * are settled, the stored size is checked, the admission callback is asked, and then the output is
 * allocated and filled. Pictures of up to 8 bits go through a buffer of one index per pixel,
 * filled by bit unpacking or by the RLE decoder and then coloured from the palette; deeper ones
 * are written straight to RGBA. Reader's number accessors do no checking, so their callers must
 * establish the range first. Rows are walked in stored order and mapped to an output row as they
 * are written.
 */
#include "raster/bmp_decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

namespace qp::raster {

namespace {

constexpr uint32_t kFileHeader = 14;
constexpr uint32_t kCoreHeader = 12;  // OS/2 1.x: 16-bit sizes, three-byte palette entries
constexpr uint32_t kInfoHeader = 40;
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

struct Reader {
  std::span<const uint8_t> b;
  // Subtracting from the size instead of adding at and n keeps huge values from wrapping round and
  // passing. An empty range exactly at the end is accepted.
  bool has(uint64_t at, uint64_t n) const { return at <= b.size() && n <= b.size() - at; }
  uint16_t u16(uint64_t at) const { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
  uint32_t u32(uint64_t at) const {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
  }
};

// One channel of a bit-field pixel: its bits scaled to 0..255 with truncation, as 5- and 6-bit
// channels are usually widened.
struct Channel {
  uint32_t mask = 0;
  uint32_t shift = 0;
  uint32_t max = 0;

  // Mask 0x07E0 gives shift 5 and max 63. An empty mask returns early, since it has no lowest set
  // bit to shift by; a nonempty one leaves max at least 1, so read can divide by it.
  static Channel of(uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask == 0) return c;
    c.shift = static_cast<uint32_t>(std::countr_zero(mask));
    c.max = mask >> c.shift;
    return c;
  }
  // With mask 0x07E0, a stored 32 becomes 32 * 255 / 63 = 129. The product is taken in 64 bits
  // because a wide mask times 255 does not fit in 32. The caller picks the value for a channel
  // without a mask.
  uint8_t read(uint32_t pixel, uint8_t absent) const {
    if (mask == 0) return absent;
    const uint64_t v = (pixel & mask) >> shift;
    return static_cast<uint8_t>(v * 255 / max);
  }
};

struct Header {
  // Height is kept as a magnitude with its sign moved to top_down; 64 bits also hold the negated
  // lowest 32-bit value.
  int64_t width = 0, height = 0;
  bool top_down = false;
  uint32_t bits = 0;
  uint32_t compression = kRgb;
  uint32_t colors_used = 0;
  uint32_t header_size = 0;
  // A zero mask means the channel is absent. 24-bit pixels do not use the masks.
  std::array<uint32_t, 4> masks{};  // red, green, blue, alpha
};

// Expands palette indices (one byte per pixel) into RGBA.
void paint_indices(const std::vector<uint8_t>& indices, const std::vector<std::array<uint8_t, 3>>& palette,
                   DecodedPicture& out) {
  for (size_t i = 0; i < indices.size(); ++i) {
    uint8_t* px = out.rgba.data() + i * 4;
    if (indices[i] < palette.size()) {
      const auto& c = palette[indices[i]];
      px[0] = c[0], px[1] = c[1], px[2] = c[2];
    } else {
      // The palette may be shorter than the bit depth allows, so an index past its end paints
      // opaque black.
      px[0] = px[1] = px[2] = 0;
    }
    px[3] = 255;
  }
}

// RLE8 and RLE4 streams into one index byte per pixel; rows are counted from the bottom.
bool decode_rle(Reader r, uint64_t at, const Header& h, std::vector<uint8_t>& indices) {
  // The caller passes w * rows zeroed indices, so pixels the stream skips or never reaches keep
  // index 0.
  const uint64_t w = static_cast<uint64_t>(h.width), rows = static_cast<uint64_t>(h.height);
  const bool four = h.compression == kRle4;
  uint64_t x = 0, line = 0;
  // Writes outside the picture are dropped, yet x still advances; it goes back to 0 only at an
  // end-of-line code, so a run does not wrap into the next row.
  const auto put = [&](uint8_t index) {
    if (x < w && line < rows) {
      const uint64_t y = h.top_down ? line : rows - 1 - line;
      indices[y * w + x] = index;
    }
    ++x;
  };
  while (line < rows) {
    // Data that stops before the last row is finished or an end code is met fails the whole
    // picture.
    if (!r.has(at, 2)) return false;
    const uint8_t count = r.b[at], value = r.b[at + 1];
    at += 2;
    if (count > 0) {
      // A run past the row's end draws nothing: only its length counts.
      if (x >= w) {
        x += count;
        continue;
      }
      // An RLE4 run alternates the two halves of its byte, high half first: count 5 with value
      // 0x12 gives 1, 2, 1, 2, 1.
      for (uint32_t i = 0; i < count; ++i) put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    switch (value) {
      case 0: x = 0, ++line; break;
      case 1: return true;
      // A delta moves the position right and on by whole lines without drawing; x is kept, not
      // reset.
      case 2:
        if (!r.has(at, 2)) return false;
        x += r.b[at];
        line += r.b[at + 1];
        at += 2;
        break;
      default: {
        // Literal pixels, padded to an even number of bytes: five 4-bit pixels take 3 bytes and at
        // moves on by 4.
        const uint64_t bytes = four ? (value + 1u) / 2 : value;
        if (!r.has(at, bytes)) return false;
        for (uint32_t i = 0; i < value; ++i) {
          const uint8_t byte = r.b[at + (four ? i / 2 : i)];
          put(four ? ((i & 1) ? byte & 0x0F : byte >> 4) : byte);
        }
        at += bytes + (bytes & 1);
      }
    }
  }
  return true;
}

}  // namespace

bool looks_like_bmp(std::span<const uint8_t> bytes) {
  // The 18 bytes cover the data offset at 10 and the header size at 14, which decode_bmp reads
  // with no further check.
  return bytes.size() >= kFileHeader + 4 && bytes[0] == 'B' && bytes[1] == 'M';
}

std::optional<DecodedPicture> decode_bmp(std::span<const uint8_t> bytes, const PictureAdmission& admit) {
  if (!looks_like_bmp(bytes)) return std::nullopt;
  const Reader r{bytes};
  const uint32_t data_offset = r.u32(10);
  Header h;
  h.header_size = r.u32(kFileHeader);
  // This covers the fixed fields below: a 12-byte header reaches offset 26 and a 40-byte one
  // offset 54, past the last field read from each.
  if (!r.has(kFileHeader, h.header_size)) return std::nullopt;
  if (h.header_size == kCoreHeader) {
    h.width = r.u16(18);
    h.height = r.u16(20);
    h.bits = r.u16(24);
  } else if (h.header_size >= kInfoHeader) {
    h.width = static_cast<int32_t>(r.u32(18));
    const int32_t height = static_cast<int32_t>(r.u32(22));
    h.top_down = height < 0;
    // Widened before the negation, because the lowest 32-bit value has no positive 32-bit
    // counterpart.
    h.height = h.top_down ? -static_cast<int64_t>(height) : height;
    h.bits = r.u16(28);
    h.compression = r.u32(30);
    h.colors_used = r.u32(46);
  } else {
    return std::nullopt;
  }
  if (h.width <= 0 || h.height <= 0) return std::nullopt;
  uint64_t after_header = kFileHeader + h.header_size;
  const bool fields = h.compression == kBitFields || h.compression == kAlphaBitFields;
  if (fields) {
    if (h.bits != 16 && h.bits != 32) return std::nullopt;
    const uint32_t count = h.compression == kAlphaBitFields ? 4 : 3;
    if (h.header_size == kInfoHeader) {
      // The masks follow a plain info header.
      if (!r.has(after_header, count * 4)) return std::nullopt;
      for (uint32_t i = 0; i < count; ++i) h.masks[i] = r.u32(after_header + i * 4);
      after_header += count * 4;
    } else {
      // Longer headers carry the masks inside, after their first 40 bytes: a 52-byte header has
      // room for three, a 56-byte one for four.
      const uint32_t inside = std::min<uint32_t>((h.header_size - kInfoHeader) / 4, 4);
      if (inside < 3) return std::nullopt;
      for (uint32_t i = 0; i < inside; ++i) h.masks[i] = r.u32(kFileHeader + kInfoHeader + i * 4);
      if (h.compression == kBitFields && h.header_size < 56) h.masks[3] = 0;
    }
  } else if (h.compression == kRgb) {
    // Default layouts leave the alpha mask at zero, so the spare bits are ignored and the pixels
    // come out opaque.
    if (h.bits == 16) h.masks = {0x7C00, 0x03E0, 0x001F, 0};
    if (h.bits == 32) h.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  } else if (h.compression == kRle8) {
    if (h.bits != 8) return std::nullopt;
  } else if (h.compression == kRle4) {
    if (h.bits != 4) return std::nullopt;
  } else {
    return std::nullopt;
  }
  switch (h.bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
    default: return std::nullopt;
  }
  std::vector<std::array<uint8_t, 3>> palette;
  if (h.bits <= 8) {
    const uint32_t entry = h.header_size == kCoreHeader ? 3 : 4;
    // Zero colours used stands for the full 2^bits entries.
    uint64_t count = h.colors_used != 0 ? h.colors_used : (uint64_t{1} << h.bits);
    count = std::min<uint64_t>(count, 256);
    // A palette running into the pixels or past the end is cut to what is there.
    const uint64_t room = data_offset > after_header ? (data_offset - after_header) / entry : 0;
    count = std::min(count, room);
    if (!r.has(after_header, count * entry)) count = (bytes.size() - std::min<uint64_t>(after_header, bytes.size())) / entry;
    palette.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t at = after_header + i * entry;
      // Entries are stored blue, green, red; the fourth byte of the longer form is skipped.
      palette.push_back({r.b[at + 2], r.b[at + 1], r.b[at]});
    }
  }
  const uint64_t w = static_cast<uint64_t>(h.width), rows = static_cast<uint64_t>(h.height);
  if (w > (uint64_t{1} << 31) || rows > (uint64_t{1} << 31)) return std::nullopt;
  if (!r.has(data_offset, 0)) return std::nullopt;
  // Stored rows are padded to four bytes: 5 pixels of 24 bits are 15 bytes and take 16.
  const uint64_t stride = ((w * h.bits + 31) / 32) * 4;
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  if (!rle) {
    // Dividing first keeps the product in the next check from wrapping.
    if (rows > 1 && stride > (uint64_t{1} << 62) / (rows - 1)) return std::nullopt;
    // The last row needs just its pixel bytes, so a file without the final padding is accepted.
    // RLE data has no size known beforehand and is checked while decoding.
    if (!r.has(data_offset, stride * (rows - 1) + (w * h.bits + 7) / 8)) return std::nullopt;
  }
  // Asked before the large allocations: four bytes per pixel, plus one for the index buffer of
  // palette pictures.
  if (!admit(w, rows, 4 * w * rows + (h.bits <= 8 ? w * rows : 0))) return std::nullopt;

  DecodedPicture out;
  out.width = static_cast<uint32_t>(w);
  out.height = static_cast<uint32_t>(rows);
  out.rgba.resize(4 * w * rows);
  if (h.bits <= 8) {
    std::vector<uint8_t> indices(w * rows, 0);
    if (rle) {
      if (!decode_rle(r, data_offset, h, indices)) return std::nullopt;
    } else {
      const uint32_t per_byte = 8 / h.bits;
      const uint8_t low = static_cast<uint8_t>((1u << h.bits) - 1);
      for (uint64_t line = 0; line < rows; ++line) {
        const uint64_t y = h.top_down ? line : rows - 1 - line;
        const uint8_t* src = bytes.data() + data_offset + line * stride;
        for (uint64_t x = 0; x < w; ++x) {
          // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0.
          const uint32_t shift = 8 - h.bits * (1 + static_cast<uint32_t>(x % per_byte));
          indices[y * w + x] = static_cast<uint8_t>((src[x / per_byte] >> shift) & low);
        }
      }
    }
    paint_indices(indices, palette, out);
    return out;
  }
  const Channel red = Channel::of(h.masks[0]), green = Channel::of(h.masks[1]), blue = Channel::of(h.masks[2]),
                alpha = Channel::of(h.masks[3]);
  for (uint64_t line = 0; line < rows; ++line) {
    const uint64_t y = h.top_down ? line : rows - 1 - line;
    const uint8_t* src = bytes.data() + data_offset + line * stride;
    uint8_t* dst = out.rgba.data() + y * w * 4;
    for (uint64_t x = 0; x < w; ++x, dst += 4) {
      if (h.bits == 24) {
        const uint8_t* p = src + x * 3;
        dst[0] = p[2], dst[1] = p[1], dst[2] = p[0], dst[3] = 255;
        continue;
      }
      const uint32_t pixel = h.bits == 16 ? r.u16(static_cast<uint64_t>(src - bytes.data()) + x * 2)
                                          : r.u32(static_cast<uint64_t>(src - bytes.data()) + x * 4);
      // A missing colour channel reads as 0, a missing alpha as opaque.
      dst[0] = red.read(pixel, 0), dst[1] = green.read(pixel, 0), dst[2] = blue.read(pixel, 0);
      dst[3] = alpha.read(pixel, 255);
    }
  }
  return out;
}

}  // namespace qp::raster
