// Eight bytes of a string at a time: whether any of them is one that JSON text cannot hold as it
// is inside a string ('"', '\\' or below 0x20). A word without one is read or written whole.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/short_bytes.h"

namespace qp::json::detail {

inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kHighs = 0x8080808080808080ULL;

// The high bit of each of the eight bytes (read little-endian) that is '"', '\\' or below 0x20,
// exact up to the first such byte: a borrow can only mark bytes after it. The lowest bit set
// thus finds the first byte that ends a plain run; none is set for a word without one.
inline uint64_t string_special_mask(uint64_t w) {
  const uint64_t q = w ^ (kOnes * '"');
  const uint64_t b = w ^ (kOnes * '\\');
  const uint64_t zero_q = (q - kOnes) & ~q;
  const uint64_t zero_b = (b - kOnes) & ~b;
  const uint64_t ctrl = (w - kOnes * 0x20) & ~w;
  return (zero_q | zero_b | ctrl) & kHighs;
}

// True when one of the eight bytes is '"', '\\' or below 0x20.
inline bool has_string_special(uint64_t w) { return string_special_mask(w) != 0; }

// Whether the first byte in memory of a word is its lowest: only then does the lowest bit of a
// mask name the first special byte.
inline constexpr bool kLowByteFirst = std::endian::native == std::endian::little;

// The position (0..7) of the first special byte of a word whose mask is not zero, where
// kLowByteFirst holds.
inline unsigned first_special_byte(uint64_t mask) { return static_cast<unsigned>(std::countr_zero(mask)) >> 3; }
// Whether none of the n bytes at p is one that has_string_special() looks for, or-ing them into
// `high`: whole words, the last one ending at the end (it may overlap the one before), and a
// string shorter than a word padded out with a byte that is not one.
inline bool plain_string_bytes(const char* p, size_t n, uint64_t& high) {
  uint64_t seen = 0;
  if (n >= 8) {
    const char* end = p + n;
    uint64_t word;
    for (; end - p > 8; p += 8) {
      std::memcpy(&word, p, 8);
      if (has_string_special(word)) return false;
      seen |= word;
    }
    std::memcpy(&word, end - 8, 8);
    if (has_string_special(word)) return false;
    high |= seen | word;
    return true;
  }
  uint64_t word = kOnes * 'a';
  copy_short_bytes(reinterpret_cast<char*>(&word), p, n);
  if (has_string_special(word)) return false;
  high |= word;
  return true;
}

}  // namespace qp::json::detail
