#include "opc/part_name.h"

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace qp::opc {
namespace {

std::optional<std::string> lower_case(const std::string& text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out = text;
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  if (text.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;  // beyond ICU's lengths
  // Full default case mapping (the root locale): context-dependent mappings such as the final
  // sigma apply, language-specific ones do not.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::optional<std::string> opc_normalize_part_name(std::string_view name) {
  std::string slashed(name);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  if (!slashed.empty() && slashed[0] == '/') return std::nullopt;
  if (slashed.size() >= 2 && slashed[1] == ':') return std::nullopt;

  std::string joined;
  joined.reserve(slashed.size());
  size_t start = 0;
  while (start <= slashed.size()) {
    size_t stop = slashed.find('/', start);
    if (stop == std::string::npos) stop = slashed.size();
    const std::string_view seg(slashed.data() + start, stop - start);
    if (seg == "..") return std::nullopt;
    if (!seg.empty() && seg != ".") {
      if (!joined.empty()) joined.push_back('/');
      joined.append(seg);
    }
    start = stop + 1;
  }
  if (joined.empty()) return std::nullopt;
  return lower_case(joined);
}

}  // namespace qp::opc
