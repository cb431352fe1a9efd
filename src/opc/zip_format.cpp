/*
 * Unpacks DOS timestamps to check them against the calendar, and walks the id, size and data
 * records of a ZIP extra-field block. Both functions are pure, and offsets are relative to the
 * start of the span passed in.
 */
#include "opc/zip_format.h"

namespace qp::opc::zipfmt {

bool dos_datetime_valid(uint16_t date, uint16_t time) {
  const unsigned day = date & 31u;
  const unsigned month = (date >> 5) & 15u;
  const unsigned year = 1980u + (date >> 9);
  const unsigned seconds2 = time & 31u;
  const unsigned minute = (time >> 5) & 63u;
  const unsigned hour = time >> 11;
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const unsigned days = kDays[month - 1] + ((month == 2 && leap) ? 1u : 0u);
  if (day > days) return false;
  return hour <= 23 && minute <= 59 && seconds2 <= 29;
}

ExtraField find_extra_field(std::span<const uint8_t> extra, uint16_t id) {
  size_t pos = 0;
  while (pos + 4 <= extra.size()) {
    const uint16_t field_id = rd16(extra.data() + pos);
    const size_t size = rd16(extra.data() + pos + 2);
    // A size running past the block ends the walk, so a returned range lies inside `extra`.
    if (pos + 4 + size > extra.size()) break;
    if (field_id == id) return {pos + 4, size};
    pos += 4 + size;
  }
  return {kNoField, 0};
}

}  // namespace qp::opc::zipfmt
