// Saturating arithmetic of the unsigned 64-bit counters of the SVG checks: no estimate can wrap
// around and pass a limit by overflow.
#pragma once

#include <cstdint>

namespace qp::svg {

inline uint64_t sat_add(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }
inline uint64_t sat_mul(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}
// floor(n * n / 4), or floor((2^64 - 1) / 4) when n * n does not fit.
inline uint64_t quarter_square(uint64_t n) {
  uint64_t sq;
  if (__builtin_mul_overflow(n, n, &sq)) return UINT64_MAX / 4;
  return sq / 4;
}
// A 64-bit float as a count: negative and NaN give 0, 2^64 and above the maximum.
inline uint64_t count_of(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

}  // namespace qp::svg
