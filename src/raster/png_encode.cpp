#include "raster/png_encode.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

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

// One row filtered with `type` into `out` (without the type byte).
void filter_row(int type, const uint8_t* row, const uint8_t* prev, size_t n, uint8_t* out) {
  for (size_t i = 0; i < n; ++i) {
    const int a = i >= 4 ? row[i - 4] : 0;
    const int b = prev ? prev[i] : 0;
    const int c = (prev && i >= 4) ? prev[i - 4] : 0;
    int pred = 0;
    switch (type) {
      case 1: pred = a; break;
      case 2: pred = b; break;
      case 3: pred = (a + b) / 2; break;
      case 4: pred = paeth(a, b, c); break;
      default: break;
    }
    out[i] = static_cast<uint8_t>(row[i] - pred);
  }
}

// Sum of the filtered bytes read as signed values: the usual choice of the smallest.
uint64_t row_cost(const uint8_t* f, size_t n) {
  uint64_t s = 0;
  for (size_t i = 0; i < n; ++i) s += static_cast<uint64_t>(std::abs(static_cast<int>(static_cast<int8_t>(f[i]))));
  return s;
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
  std::vector<uint8_t> raw;
  raw.reserve((stride + 1) * pixmap.height);
  std::array<std::vector<uint8_t>, 5> trial;
  for (auto& t : trial) t.resize(stride);
  for (uint32_t y = 0; y < pixmap.height; ++y) {
    const uint8_t* row = pixmap.data.data() + y * stride;
    const uint8_t* prev = y > 0 ? row - stride : nullptr;
    int best = 0;
    uint64_t best_cost = UINT64_MAX;
    for (int type = 0; type < 5; ++type) {
      filter_row(type, row, prev, stride, trial[type].data());
      const uint64_t cost = row_cost(trial[type].data(), stride);
      if (cost < best_cost) {
        best_cost = cost;
        best = type;
      }
    }
    raw.push_back(static_cast<uint8_t>(best));
    raw.insert(raw.end(), trial[best].begin(), trial[best].end());
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK) {
    return err(std::string("PNG compression failed"));
  }
  packed.resize(packed_size);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  put_u32(ihdr, pixmap.width);
  put_u32(ihdr, pixmap.height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, adaptive filters, no interlace
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace qp::raster
