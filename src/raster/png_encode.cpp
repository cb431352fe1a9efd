#include "raster/png_encode.h"

#include "raster/deflate_rle.h"

#include <libdeflate.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qp::raster {

namespace {

// The largest scratch buffer a thread keeps between images (a 2048 x 2048 slide's rows).
constexpr size_t kKeptScratch = size_t{2048} * (2048 * 4 + 1);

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
  put_u32(out, libdeflate_crc32(0, out.data() + type_at, out.size() - type_at));
}

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

#ifdef __SSE2__
// The Paeth predictor of eight bytes in 16-bit lanes: the same choice as `paeth`, with
// pa = |b - c|, pb = |a - c| and pc = |a + b - 2c|.
[[gnu::always_inline]] inline __m128i paeth_predict16(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
  const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
  const __m128i take_a =
      _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)), _mm_set1_epi16(-1));
  const __m128i take_b = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
  const __m128i b_or_c = _mm_or_si128(_mm_and_si128(take_b, b), _mm_andnot_si128(take_b, c));
  return _mm_or_si128(_mm_and_si128(take_a, a), _mm_andnot_si128(take_a, b_or_c));
}
#endif

// The filtered byte read as a signed value, made positive: the cost the filter choice sums.
inline uint32_t cost_of(uint8_t v) { return v < 128 ? v : 256u - v; }

// The same costs over the samples from byte `start` (a multiple of 16) on.
std::array<uint64_t, 5> sampled_costs_from(const uint8_t* row, const uint8_t* prev, size_t n, size_t start) {
  std::array<uint64_t, 5> cost{};
  for (size_t px = start; px < n; px += 16) {
    for (size_t i = px; i < px + 4 && i < n; ++i) {
      const int x = row[i], b = prev[i];
      const int a = i >= 4 ? row[i - 4] : 0, c = i >= 4 ? prev[i - 4] : 0;
      cost[0] += cost_of(static_cast<uint8_t>(x));
      cost[1] += cost_of(static_cast<uint8_t>(x - a));
      cost[2] += cost_of(static_cast<uint8_t>(x - b));
      cost[3] += cost_of(static_cast<uint8_t>(x - ((a + b) >> 1)));
      cost[4] += cost_of(static_cast<uint8_t>(x - paeth(a, b, c)));
    }
  }
  return cost;
}

// The costs of the five filter types estimated together on every fourth pixel of the row.
std::array<uint64_t, 5> sampled_costs(const uint8_t* row, const uint8_t* prev, size_t n) {
  std::array<uint64_t, 5> cost{};
  size_t px = 0;
#ifdef __SSE2__
  // Four sampled pixels at a time (the sums are the scalar loop's, added in another order): the
  // residuals in bytes, each byte's cost min(r, -r), summed with SAD. The first pixel, which has
  // no left neighbour, is left to the scalar loop.
  if (n >= 4 + 64) {
    const auto cost_of16 = [](__m128i r) {
      return _mm_sad_epu8(_mm_min_epu8(r, _mm_sub_epi8(_mm_setzero_si128(), r)), _mm_setzero_si128());
    };
    const auto gather = [](const uint8_t* p) {
      int32_t v[4];
      for (int k = 0; k < 4; ++k) std::memcpy(&v[k], p + 16 * k, 4);
      return _mm_set_epi32(v[3], v[2], v[1], v[0]);
    };
    const __m128i zero = _mm_setzero_si128();
    __m128i sums[5] = {zero, zero, zero, zero, zero};
    for (px = 16; px + 52 <= n; px += 64) {
      const __m128i x = gather(row + px), a = gather(row + px - 4), b = gather(prev + px), c = gather(prev + px - 4);
      const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
      const __m128i pred = _mm_packus_epi16(
          paeth_predict16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero)),
          paeth_predict16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero)));
      sums[0] = _mm_add_epi64(sums[0], cost_of16(x));
      sums[1] = _mm_add_epi64(sums[1], cost_of16(_mm_sub_epi8(x, a)));
      sums[2] = _mm_add_epi64(sums[2], cost_of16(_mm_sub_epi8(x, b)));
      sums[3] = _mm_add_epi64(sums[3], cost_of16(_mm_sub_epi8(x, avg)));
      sums[4] = _mm_add_epi64(sums[4], cost_of16(_mm_sub_epi8(x, pred)));
    }
    for (int k = 0; k < 5; ++k) {
      uint64_t halves[2];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums[k]);
      cost[k] = halves[0] + halves[1];
    }
    // The first pixel, then the samples past the last whole group.
    const std::array<uint64_t, 5> first = sampled_costs_from(row, prev, std::min<size_t>(n, 4), 0);
    for (int k = 0; k < 5; ++k) cost[k] += first[k];
  }
#endif
  const std::array<uint64_t, 5> rest = sampled_costs_from(row, prev, n, px);
  for (int k = 0; k < 5; ++k) cost[k] += rest[k];
  return cost;
}

// out[i] = a[i] - b[i] modulo 256, eight bytes at a time in one 64-bit word: the high bit of
// each byte is set in the minuend and cleared in the subtrahend, so no borrow crosses a byte,
// and is then put right.
void subtract_bytes(const uint8_t* a, const uint8_t* b, size_t n, uint8_t* out) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    const uint64_t d = ((x | kHigh) - (y & ~kHigh)) ^ ((x ^ ~y) & kHigh);
    std::memcpy(out + i, &d, 8);
  }
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(a[i] - b[i]);
}

// One row filtered with `type` into `out` (without the type byte). `prev` is the row above,
// all zeros for the first row. Each type is its own loop, and the first pixel (no left
// neighbour) is peeled off, so the inner loops carry no branches.
void filter_row(int type, const uint8_t* row, const uint8_t* prev, size_t n, uint8_t* out) {
  const size_t first = std::min<size_t>(4, n);
  switch (type) {
    case 0: std::memcpy(out, row, n); break;
    case 1:
      std::memcpy(out, row, first);
      if (n > 4) subtract_bytes(row + 4, row, n - 4, out + 4);
      break;
    case 2: subtract_bytes(row, prev, n, out); break;
    case 3:
      for (size_t i = 0; i < first; ++i) out[i] = static_cast<uint8_t>(row[i] - (prev[i] >> 1));
      for (size_t i = 4; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - ((row[i - 4] + prev[i]) >> 1));
      break;
    default: {
      for (size_t i = 0; i < first; ++i) out[i] = static_cast<uint8_t>(row[i] - prev[i]);
      size_t i = 4;
#ifdef __SSE2__
      // Eight bytes at a time in 16-bit lanes.
      const __m128i zero = _mm_setzero_si128();
      const auto load8 = [&](const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
      };
      for (; i + 8 <= n; i += 8) {
        const __m128i pred = paeth_predict16(load8(row + i - 4), load8(prev + i), load8(prev + i - 4));
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i));
        const __m128i d = _mm_sub_epi8(x, _mm_packus_epi16(pred, zero));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), d);
      }
#endif
      for (; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - paeth(row[i - 4], prev[i], prev[i - 4]));
      break;
    }
  }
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
  // The filtered rows and the compressed stream go into buffers that stay with the thread, so
  // later slides of the same size neither allocate nor clear them again; buffers past
  // kKeptScratch are let go after each image.
  thread_local std::vector<uint8_t> raw, packed;
  struct Release {
    ~Release() {
      for (auto* v : {&raw, &packed}) {
        if (v->capacity() > kKeptScratch) std::vector<uint8_t>().swap(*v);
      }
    }
  } release;
  raw.resize((stride + 1) * pixmap.height);
  const std::vector<uint8_t> zeros(stride, 0);
  for (uint32_t y = 0; y < pixmap.height; ++y) {
    const uint8_t* row = pixmap.data.data() + y * stride;
    const uint8_t* prev = y > 0 ? row - stride : zeros.data();
    // A row equal to the one above is all zeros with Up. Otherwise the filter whose bytes,
    // read as signed values, have the smallest absolute sum over a sample of the row's pixels
    // (every fourth) is chosen, then applied to the whole row.
    int best = 2;
    if (y == 0 || std::memcmp(row, prev, stride) != 0) {
      const auto costs = sampled_costs(row, prev, stride);
      best = 0;
      for (int type = 1; type < 5; ++type) {
        if (costs[type] < costs[best]) best = type;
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
  // IDAT: the zlib stream is written straight after the chunk's length and type, then the
  // length is filled in and the CRC appended.
  const size_t length_at = out.size();
  put_u32(out, 0);
  out.insert(out.end(), {'I', 'D', 'A', 'T'});
  const size_t packed_size = deflate_runs(raw, packed);
  if (packed_size == 0 || packed_size > 2147483647u) return err(std::string("PNG compression failed"));
  out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed_size));
  for (int i = 0; i < 4; ++i) out[length_at + i] = static_cast<uint8_t>(packed_size >> (24 - 8 * i));
  put_u32(out, libdeflate_crc32(0, out.data() + length_at + 4, packed_size + 4));
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace qp::raster
