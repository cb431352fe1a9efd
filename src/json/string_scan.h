// Eight bytes of a string at a time: whether any of them is one that JSON text cannot hold as it
// is inside a string ('"', '\\' or below 0x20). A word without one is read or written whole.
#pragma once

#include <cstdint>

namespace qp::json::detail {

inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kHighs = 0x8080808080808080ULL;

// True when one of the eight bytes is '"', '\\' or below 0x20 (it may also be true for a word
// with a byte at or above 0x80 beside one of them, never false for a word that holds one).
inline bool has_string_special(uint64_t w) {
  const uint64_t q = w ^ (kOnes * '"');
  const uint64_t b = w ^ (kOnes * '\\');
  const uint64_t zero_q = (q - kOnes) & ~q;
  const uint64_t zero_b = (b - kOnes) & ~b;
  const uint64_t ctrl = (w - kOnes * 0x20) & ~w;
  return ((zero_q | zero_b | ctrl) & kHighs) != 0;
}

}  // namespace qp::json::detail
