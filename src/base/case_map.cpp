/*
 * Lower-cases all-ASCII text byte by byte, and other text through ICU's UTF-16 string and back.
 */
#include "base/case_map.h"

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace qp {

std::optional<std::string> lower_case_full(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // Must precede the int32_t cast below, which cannot hold a larger size.
  if (text.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;  // beyond ICU's lengths
  // Ill-formed UTF-8 becomes U+FFFD here, so different bad inputs can come out equal.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace qp
