#include "save/number_write.h"

#include <cmath>

#include "base/number_text.h"

namespace qp::save {

int64_t round_saturated(double value) {
  if (std::isnan(value)) return 0;
  double r = std::round(value);  // halves away from zero
  // 2^63 is exactly representable; every double below it converts without overflow.
  if (r >= 9223372036854775808.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}

std::string integer_text(int64_t value) { return i64_text(value); }

std::string scaled_integer_text(double value, double scale) {
  return integer_text(round_saturated(value * scale));
}

}  // namespace qp::save
