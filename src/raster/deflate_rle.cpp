#include "raster/deflate_rle.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace qp::raster {

namespace {

constexpr size_t kBlockInput = size_t{1} << 18;  // input bytes coded with one pair of tables
constexpr size_t kLitLen = 286;                  // literals, end of block (256), lengths 257..285
constexpr uint16_t kEndOfBlock = 256;
constexpr size_t kMaxMatch = 258;
// The worst a block's header takes (bits 3 + 14 + 19 x 3 + 288 x 7, rounded up), in bytes.
constexpr size_t kBlockHeaderBytes = 300;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The length symbol's index (0..28, for symbols 257..285) of each match length 3..258.
constexpr std::array<uint8_t, kMaxMatch + 1> kLengthIndex = [] {
  std::array<uint8_t, kMaxMatch + 1> t{};
  for (int s = 0; s < 29; ++s) {
    const int last = s == 28 ? 258 : kLengthBase[s + 1] - 1;
    for (int len = kLengthBase[s]; len <= last; ++len) t[len] = static_cast<uint8_t>(s);
  }
  return t;
}();

// Code lengths of at most `limit` bits for the counts in `freq`: every counted symbol gets a
// code, and at least two symbols do, so the code is always complete. Huffman's lengths, those
// past the limit brought in by moving leaves up (the Kraft sum made whole again), then handed
// out shortest first in order of falling count (ties to the lower symbol).
void huffman_lengths(const uint32_t* freq, size_t n, int limit, uint8_t* lengths) {
  std::fill(lengths, lengths + n, uint8_t{0});
  std::array<uint16_t, kLitLen> syms{};
  size_t m = 0;
  for (size_t i = 0; i < n; ++i) {
    if (freq[i] != 0) syms[m++] = static_cast<uint16_t>(i);
  }
  if (m < 2) {
    const size_t used = m == 1 ? syms[0] : 0;
    lengths[used] = 1;
    lengths[used == 0 ? 1 : 0] = 1;
    return;
  }
  std::stable_sort(syms.begin(), syms.begin() + static_cast<std::ptrdiff_t>(m),
                   [&](uint16_t a, uint16_t b) { return freq[a] < freq[b]; });
  // Leaves 0..m-1 in rising count, inner nodes after them in the order made (their weights
  // rise too), so the two lightest are always at the front of one of the two runs.
  std::array<uint64_t, 2 * kLitLen> weight{};
  std::array<uint16_t, 2 * kLitLen> parent{};
  for (size_t k = 0; k < m; ++k) weight[k] = freq[syms[k]];
  size_t leaf = 0, inner = m, next = m;
  const auto lightest = [&] {
    if (leaf < m && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  for (; next < 2 * m - 1; ++next) {
    const size_t a = lightest(), b = lightest();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = static_cast<uint16_t>(next);
  }
  std::array<uint16_t, 2 * kLitLen> depth{};
  std::array<uint32_t, 2 * kLitLen> count{};
  for (size_t k = 2 * m - 2; k-- > 0;) depth[k] = static_cast<uint16_t>(depth[parent[k]] + 1);
  for (size_t k = 0; k < m; ++k) ++count[std::min<int>(depth[k], limit)];
  uint64_t kraft = 0;
  for (int len = 1; len <= limit; ++len) kraft += static_cast<uint64_t>(count[len]) << (limit - len);
  while (kraft > (uint64_t{1} << limit)) {
    --count[limit];
    for (int len = limit - 1; len > 0; --len) {
      if (count[len] != 0) {
        --count[len];
        count[len + 1] += 2;
        break;
      }
    }
    --kraft;
  }
  size_t k = m;
  for (int len = 1; len <= limit; ++len) {
    for (uint32_t c = 0; c < count[len]; ++c) lengths[syms[--k]] = static_cast<uint8_t>(len);
  }
}

// Canonical codes for `lengths`, bit-reversed for writing least significant bit first.
void canonical_codes(const uint8_t* lengths, size_t n, uint16_t* codes) {
  uint32_t count[16] = {}, next[16] = {};
  for (size_t i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  for (size_t i = 0; i < n; ++i) {
    const int len = lengths[i];
    codes[i] = 0;
    if (len == 0) continue;
    const uint32_t c = next[len]++;
    uint32_t reversed = 0;
    for (int b = 0; b < len; ++b) reversed |= ((c >> b) & 1u) << (len - 1 - b);
    codes[i] = static_cast<uint16_t>(reversed);
  }
}

struct BitWriter {
  uint8_t* out;
  uint64_t buffer = 0;
  int count = 0;
  // At most 32 bits at a time.
  void put(uint32_t bits, int n) {
    buffer |= static_cast<uint64_t>(bits) << count;
    count += n;
    if (count >= 32) {
      for (int b = 0; b < 4; ++b) out[b] = static_cast<uint8_t>(buffer >> (8 * b));
      out += 4;
      buffer >>= 32;
      count -= 32;
    }
  }
  void flush() {
    for (; count > 0; count -= 8, buffer >>= 8) *out++ = static_cast<uint8_t>(buffer);
    count = 0;
    buffer = 0;
  }
};

// One dynamic-Huffman block of `tokens` (0..255 a literal, 256 + L a run of length L at
// distance 1). The distance code has two codes of one bit, the first standing for distance 1.
void write_block(BitWriter& w, const uint16_t* tokens, size_t n, bool last) {
  uint32_t freq[kLitLen] = {};
  for (size_t i = 0; i < n; ++i) {
    const uint16_t t = tokens[i];
    ++freq[t < 256 ? t : 257 + kLengthIndex[t - 256]];
  }
  freq[kEndOfBlock] = 1;
  uint8_t lit_len[kLitLen];
  uint16_t lit_code[kLitLen];
  huffman_lengths(freq, kLitLen, 15, lit_len);
  canonical_codes(lit_len, kLitLen, lit_code);
  size_t nlit = kLitLen;
  while (nlit > 257 && lit_len[nlit - 1] == 0) --nlit;
  constexpr size_t kDistances = 2;
  uint32_t cl_freq[19] = {};
  for (size_t i = 0; i < nlit; ++i) ++cl_freq[lit_len[i]];
  cl_freq[1] += kDistances;
  uint8_t cl_len[19];
  uint16_t cl_code[19];
  huffman_lengths(cl_freq, 19, 7, cl_len);
  canonical_codes(cl_len, 19, cl_code);
  size_t nclen = 19;
  while (nclen > 4 && cl_len[kCodeLengthOrder[nclen - 1]] == 0) --nclen;

  w.put(last ? 1u : 0u, 1);
  w.put(2, 2);  // dynamic Huffman codes
  w.put(static_cast<uint32_t>(nlit - 257), 5);
  w.put(static_cast<uint32_t>(kDistances - 1), 5);
  w.put(static_cast<uint32_t>(nclen - 4), 4);
  for (size_t i = 0; i < nclen; ++i) w.put(cl_len[kCodeLengthOrder[i]], 3);
  for (size_t i = 0; i < nlit; ++i) w.put(cl_code[lit_len[i]], cl_len[lit_len[i]]);
  for (size_t i = 0; i < kDistances; ++i) w.put(cl_code[1], cl_len[1]);

  for (size_t i = 0; i < n; ++i) {
    const uint16_t t = tokens[i];
    if (t < 256) {
      w.put(lit_code[t], lit_len[t]);
      continue;
    }
    const uint32_t length = t - 256u;
    const int s = kLengthIndex[length];
    const int sym = 257 + s;
    // The length's code, its extra bits, then the one-bit distance code 0 (distance 1).
    const int extra = kLengthExtra[s];
    const int bits = lit_len[sym] + extra + 1;
    w.put(lit_code[sym] | ((length - kLengthBase[s]) << lit_len[sym]), bits);
  }
  w.put(lit_code[kEndOfBlock], lit_len[kEndOfBlock]);
}

// How many bytes from `at` on (at most `limit`, at least 1) equal data[at - 1].
size_t run_length(const uint8_t* data, size_t at, size_t limit) {
  const uint8_t prev = data[at - 1];
  size_t run = 1;
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t pattern = prev * 0x0101010101010101ull;
    while (run + 8 <= limit) {
      uint64_t word;
      std::memcpy(&word, data + at + run, 8);
      const uint64_t diff = word ^ pattern;
      if (diff != 0) return run + static_cast<size_t>(std::countr_zero(diff) / 8);
      run += 8;
    }
  }
  while (run < limit && data[at + run] == prev) ++run;
  return run;
}

}  // namespace

size_t deflate_runs(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  const size_t n = in.size();
  const size_t blocks = n / kBlockInput + 1;
  // A literal takes at most 15 bits and a run at most 21 bits for three bytes or more.
  const size_t bound = 2 + n / 8 * 15 + 15 + blocks * kBlockHeaderBytes + 4 + 8;
  if (out.size() < bound) out.resize(bound);
  out[0] = 0x78;  // deflate, 32 KiB window
  out[1] = 0x01;  // no dictionary, fastest level; (0x78 * 256 + 0x01) % 31 == 0
  BitWriter w{out.data() + 2};
  thread_local std::vector<uint16_t> tokens;
  tokens.resize(std::min(std::max<size_t>(n, 1), kBlockInput));
  const uint8_t* data = in.data();
  size_t at = 0;
  do {
    const size_t end = std::min(n, at + kBlockInput);
    size_t count = 0;
    for (size_t i = at; i < end;) {
      if (i > 0 && data[i] == data[i - 1]) {
        const size_t run = run_length(data, i, std::min(kMaxMatch, end - i));
        if (run >= 3) {
          tokens[count++] = static_cast<uint16_t>(256 + run);
          i += run;
          continue;
        }
      }
      tokens[count++] = data[i++];
    }
    write_block(w, tokens.data(), count, end == n);
    at = end;
  } while (at < n);
  w.flush();
  const uint32_t adler = libdeflate_adler32(1, data, n);
  uint8_t* tail = w.out;
  for (int b = 3; b >= 0; --b) *tail++ = static_cast<uint8_t>(adler >> (8 * b));
  return static_cast<size_t>(tail - out.data());
}

}  // namespace qp::raster
