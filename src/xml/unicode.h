// Small Unicode helpers of the XML layer: UTF-8 decoding and validation, the characters XML
// allows, and Unicode white space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qp::xml {

// Unicode white space (the White_Space property): tab to carriage return, space, next line,
// no-break space, the other space separators, line and paragraph separators.
bool is_unicode_whitespace(uint32_t cp);

// Whether `cp` is a character XML 1.0 allows: tab, line feed, carriage return, U+0020 to U+D7FF,
// U+E000 to U+FFFD, U+10000 to U+10FFFF.
inline bool is_xml_char(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Whether every byte of `s` is ASCII (below 0x80), read eight bytes at a time.
bool is_ascii(std::string_view s);

// Appends the UTF-8 encoding of the scalar value `cp` to `out`.
void append_utf8(uint32_t cp, std::string& out);

// Validates UTF-8. On success returns true; otherwise fills `description` in the form
// "invalid utf-8 sequence of {n} bytes from index {i}" or
// "incomplete utf-8 byte sequence from index {i}".
bool validate_utf8(std::string_view s, std::string& description);

// Decodes the UTF-8 character at s[i] (the input is valid UTF-8) and advances i past it.
uint32_t next_code_point(std::string_view s, std::size_t& i);

// Decodes UTF-16 bytes (no byte-order mark) of the given byte order into UTF-8 in `out`.
// Returns false on bytes that are not UTF-16 (an unpaired surrogate, an odd last byte), with
// `bad_offset` the byte offset in `bytes` of the offending code unit.
bool utf16_to_utf8(std::string_view bytes, bool big_endian, std::string& out,
                   std::size_t& bad_offset);

// The number of UTF-16 code units of the first `utf8_bytes` bytes of the valid UTF-8 text `s`.
std::size_t utf16_units_of_prefix(std::string_view s, std::size_t utf8_bytes);

// Whether the valid UTF-8 text consists only of Unicode white space (vacuously true when empty).
bool is_all_unicode_whitespace(std::string_view s);

// Splits off the next token separated by runs of Unicode white space from the valid UTF-8 text
// `rest`, which is advanced past it. Returns an empty view when no token is left.
std::string_view next_whitespace_separated(std::string_view& rest);

}  // namespace qp::xml
