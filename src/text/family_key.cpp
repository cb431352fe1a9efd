#include "text/family_key.h"

#include "base/case_map.h"
#include "base/number_readers.h"

namespace qp::text {

std::string_view trim_family(std::string_view family) { return trim_unicode_space(family); }

std::string family_key(std::string_view family) {
  std::string_view trimmed = trim_family(family);
  // Only a name of 2 GiB or more has no lower-case form; such a name keeps its letters.
  return lower_case_full(trimmed).value_or(std::string(trimmed));
}

}  // namespace qp::text
