#include "raster/png_encode.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qp::raster {

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put_chunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> body) {
  put_u32(out, static_cast<uint32_t>(body.size()));
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  const uLong crc = crc32(0L, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
  put_u32(out, static_cast<uint32_t>(crc));
}

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

// The filtered byte read as a signed value, made positive: the cost the filter choice sums.
inline uint32_t cost_of(uint8_t v) { return v < 128 ? v : 256u - v; }

// The filtered value of byte i of a row (the left neighbour of the first pixel being 0).
inline uint8_t filtered(int type, const uint8_t* row, const uint8_t* prev, size_t i) {
  const int a = i >= 4 ? row[i - 4] : 0;
  switch (type) {
    case 0: return row[i];
    case 1: return static_cast<uint8_t>(row[i] - a);
    case 2: return static_cast<uint8_t>(row[i] - prev[i]);
    case 3: return static_cast<uint8_t>(row[i] - ((a + prev[i]) >> 1));
    default: return static_cast<uint8_t>(row[i] - paeth(a, prev[i], i >= 4 ? prev[i - 4] : 0));
  }
}

// The cost of a filter type estimated on every fourth pixel of the row.
uint64_t sampled_cost(int type, const uint8_t* row, const uint8_t* prev, size_t n) {
  uint64_t cost = 0;
  for (size_t px = 0; px < n; px += 16) {
    for (size_t k = 0; k < 4 && px + k < n; ++k) cost += cost_of(filtered(type, row, prev, px + k));
  }
  return cost;
}

// One row filtered with `type` into `out` (without the type byte); returns the row's cost.
// `prev` is the row above, all zeros for the first row. Each type is its own loop, and the
// first pixel (no left neighbour) is peeled off, so the inner loops carry no branches.
uint64_t filter_row(int type, const uint8_t* row, const uint8_t* prev, size_t n, uint8_t* out) {
  uint64_t cost = 0;
  const size_t first = std::min<size_t>(4, n);
  switch (type) {
    case 0:
      for (size_t i = 0; i < n; ++i) cost += cost_of(out[i] = row[i]);
      break;
    case 1:
      for (size_t i = 0; i < first; ++i) cost += cost_of(out[i] = row[i]);
      for (size_t i = 4; i < n; ++i) cost += cost_of(out[i] = static_cast<uint8_t>(row[i] - row[i - 4]));
      break;
    case 2:
      for (size_t i = 0; i < n; ++i) cost += cost_of(out[i] = static_cast<uint8_t>(row[i] - prev[i]));
      break;
    case 3:
      for (size_t i = 0; i < first; ++i) cost += cost_of(out[i] = static_cast<uint8_t>(row[i] - (prev[i] >> 1)));
      for (size_t i = 4; i < n; ++i) {
        cost += cost_of(out[i] = static_cast<uint8_t>(row[i] - ((row[i - 4] + prev[i]) >> 1)));
      }
      break;
    default:
      for (size_t i = 0; i < first; ++i) cost += cost_of(out[i] = static_cast<uint8_t>(row[i] - prev[i]));
      for (size_t i = 4; i < n; ++i) {
        cost += cost_of(out[i] = static_cast<uint8_t>(row[i] - paeth(row[i - 4], prev[i], prev[i - 4])));
      }
      break;
  }
  return cost;
}

}  // namespace

void unpremultiply(std::span<uint8_t> rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint8_t a = rgba[i + 3];
    if (a == 255) continue;
    const double f = a / 255.0;
    for (size_t k = 0; k < 3; ++k) {
      const double v = std::min(std::max(rgba[i + k] / f + 0.5, 0.0), 255.0);
      rgba[i + k] = std::isnan(v) ? 0 : static_cast<uint8_t>(v);
    }
  }
}

Result<std::vector<uint8_t>, std::string> encode_png(Pixmap& pixmap) {
  if (pixmap.data.size() % 4 != 0 ||
      pixmap.data.size() != static_cast<size_t>(pixmap.width) * pixmap.height * 4 || pixmap.width == 0 ||
      pixmap.height == 0) {
    return err(std::string("invalid pixmap for PNG encoding"));
  }
  unpremultiply(pixmap.data);
  const size_t stride = static_cast<size_t>(pixmap.width) * 4;
  std::vector<uint8_t> raw((stride + 1) * pixmap.height);
  const std::vector<uint8_t> zeros(stride, 0);
  for (uint32_t y = 0; y < pixmap.height; ++y) {
    const uint8_t* row = pixmap.data.data() + y * stride;
    const uint8_t* prev = y > 0 ? row - stride : zeros.data();
    // A row equal to the one above is all zeros with Up. Otherwise the filter whose bytes,
    // read as signed values, have the smallest absolute sum over a sample of the row's pixels
    // (every fourth) is chosen, then applied to the whole row.
    int best = 2;
    if (y == 0 || std::memcmp(row, prev, stride) != 0) {
      uint64_t best_cost = UINT64_MAX;
      for (int type = 0; type < 5; ++type) {
        const uint64_t cost = sampled_cost(type, row, prev, stride);
        if (cost < best_cost) {
          best_cost = cost;
          best = type;
        }
      }
    }
    uint8_t* line = raw.data() + y * (stride + 1);
    line[0] = static_cast<uint8_t>(best);
    filter_row(best, row, prev, stride, line + 1);
  }

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  put_u32(ihdr, pixmap.width);
  put_u32(ihdr, pixmap.height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, adaptive filters, no interlace
  put_chunk(out, "IHDR", ihdr);
  // IDAT: the zlib stream is written straight after the chunk's length and type, then the length
  // is filled in and the CRC appended. compress2's stream at level 1, the fast setting.
  const size_t length_at = out.size();
  put_u32(out, 0);
  out.insert(out.end(), {'I', 'D', 'A', 'T'});
  const size_t data_at = out.size();
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  out.resize(data_at + packed_size);
  if (compress2(out.data() + data_at, &packed_size, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK ||
      packed_size > 2147483647u) {
    return err(std::string("PNG compression failed"));
  }
  out.resize(data_at + packed_size);
  for (int i = 0; i < 4; ++i) out[length_at + i] = static_cast<uint8_t>(packed_size >> (24 - 8 * i));
  const uLong crc = crc32(0L, out.data() + length_at + 4, static_cast<uInt>(packed_size + 4));
  put_u32(out, static_cast<uint32_t>(crc));
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace qp::raster
