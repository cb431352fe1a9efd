// Copies and comparisons of short byte runs: names, keys, punctuation and numbers, handled by
// the million, where a call to memcpy or memcmp costs more than the work. Up to 16 bytes are
// moved as two words that may overlap (or halves of one); longer runs take the library call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qp {

namespace detail {

template <class Word>
inline void copy_two_words(char* to, const char* from, std::size_t n) noexcept {
  Word head;
  Word tail;
  std::memcpy(&head, from, sizeof(Word));
  std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
  std::memcpy(to, &head, sizeof(Word));
  std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
}

template <class Word>
inline bool same_two_words(const char* a, const char* b, std::size_t n) noexcept {
  Word x0, y0, x1, y1;
  std::memcpy(&x0, a, sizeof(Word));
  std::memcpy(&y0, b, sizeof(Word));
  std::memcpy(&x1, a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&y1, b + n - sizeof(Word), sizeof(Word));
  return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

}  // namespace detail

// Copies the n bytes at `from` to `to` (the two must not overlap).
inline void copy_short_bytes(char* to, const char* from, std::size_t n) noexcept {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    detail::copy_two_words<uint64_t>(to, from, n);
  } else if (n >= 4) {
    detail::copy_two_words<uint32_t>(to, from, n);
  } else if (n != 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Whether the n bytes at a and b are equal.
inline bool same_short_bytes(const char* a, const char* b, std::size_t n) noexcept {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return detail::same_two_words<uint64_t>(a, b, n);
  if (n >= 4) return detail::same_two_words<uint32_t>(a, b, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace qp
