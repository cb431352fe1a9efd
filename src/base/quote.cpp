/*
 * Quotes identifiers for messages by walking their UTF-8 one code point at a time with ICU. Each
 * one is copied as its original bytes, given a short backslash form, or written as a hexadecimal
 * escape.
 */
#include "base/quote.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

namespace qp {
namespace {

// Not printable: controls, format characters, surrogates, private use, unassigned, and
// separators other than the plain space.
bool is_printable(UChar32 c) {
  // The plain space is itself a U_SPACE_SEPARATOR, so it must be accepted before the switch.
  if (c == 0x20) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_code_point_escape(std::string& out, UChar32 c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
  out += buf;
}

}  // namespace

std::string quote_identifier(std::string_view id) {
  std::string out;
  out.reserve(id.size() + 2);
  out += '"';
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(id.size());
  const auto* s = reinterpret_cast<const uint8_t*>(id.data());
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    // Advances i past the sequence even when it is ill-formed, which it reports as a negative c,
    // so the loop always ends.
    U8_NEXT(s, i, n, c);
    if (c < 0) {
      append_code_point_escape(out, 0xFFFD);
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case 0: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      default: break;
    }
    if (!is_printable(c) || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) {
      append_code_point_escape(out, c);
    } else {
      out.append(id.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
  }
  out += '"';
  return out;
}

std::string quote_identifier_list(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (size_t k = 0; k < ids.size(); ++k) {
    if (k) out += ", ";
    out += quote_identifier(ids[k]);
  }
  out += ']';
  return out;
}

}  // namespace qp
