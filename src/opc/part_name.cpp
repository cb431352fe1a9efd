/*
 * Decides whether an entry name may stand for a part and reduces it to the key under which
 * duplicates are found. Normalisation has a quick path for names that need only ASCII lower-casing
 * and a full path for the rest; both must give the same key for the same part. The remaining
 * functions find control bytes and spell them out in the refusal message.
 */
#include "opc/part_name.h"

#include <cstdint>

#include "base/case_map.h"

namespace qp::opc {

namespace {

bool is_control_byte(char c) {
  // Where `char` is signed, the byte 0xC3 would be -61 and pass for a control byte without this
  // cast.
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

// Whether `name` is its own normal form but for case: printable ASCII without a backslash, no ':'
// in second place, and segments between its slashes that are neither empty, "." nor "..". Such
// a name keeps every byte through the separator and segment steps below.
bool plain_part_name(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t segment = 0;
  // Runs one step past the last byte so that the end closes the final segment; "a/" and "" thus
  // meet an empty segment and return false.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      const size_t length = i - segment;
      if (length == 0) return false;
      if (name[segment] == '.' && (length == 1 || (length == 2 && name[segment + 1] == '.'))) return false;
      segment = i + 1;
      continue;
    }
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x20 || b >= 0x7F || b == '\\') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> opc_normalize_part_name(std::string_view name) {
  // A false answer does not mean unsafe, only that the full path must decide.
  if (plain_part_name(name)) {
    std::string lowered(name);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
  }
  if (opc_name_has_control(name)) return std::nullopt;
  std::string slashed(name);
  // Done before the tests below, so that "\a" and "..\a" are refused just as "/a" and "../a" are.
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  // Must be tested here: the loop drops empty segments and would turn "/a" into "a".
  if (!slashed.empty() && slashed[0] == '/') return std::nullopt;
  if (slashed.size() >= 2 && slashed[1] == ':') return std::nullopt;

  std::string joined;
  joined.reserve(slashed.size());
  size_t start = 0;
  while (start <= slashed.size()) {
    size_t stop = slashed.find('/', start);
    if (stop == std::string::npos) stop = slashed.size();
    const std::string_view seg(slashed.data() + start, stop - start);
    // Refused rather than resolved, so even "a/../b" gives none.
    if (seg == "..") return std::nullopt;
    if (!seg.empty() && seg != ".") {
      if (!joined.empty()) joined.push_back('/');
      joined.append(seg);
    }
    start = stop + 1;
  }
  // Reached by names such as "" or "./.", which leave no segment.
  if (joined.empty()) return std::nullopt;
  return lower_case_full(joined);
}

bool opc_name_has_control(std::string_view name) {
  for (char c : name) {
    if (is_control_byte(c)) return true;
  }
  return false;
}

std::string opc_printable_name(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (!is_control_byte(c)) {
      out.push_back(c);
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    out += "\\x";
    // High four bits first: 0x1F gives '1' then 'f', so "\x1f".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string opc_unsafe_path_message(std::string_view name) {
  return "unsafe zip entry path: " + opc_printable_name(name);
}

}  // namespace qp::opc
