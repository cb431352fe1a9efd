/*
 * Turns model numbers into attribute text by scaling first, then rounding, then printing the
 * integer.
 */
#include "save/number_write.h"

#include <cmath>

#include "base/number_text.h"

namespace qp::save {

std::string integer_text(int64_t value) { return i64_text(value); }

std::string scaled_integer_text(double value, double scale) {
  return integer_text(round_saturated(value * scale));
}

}  // namespace qp::save
