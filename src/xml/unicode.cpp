/*
 * Checks, decodes, encodes and splits UTF-8 text, and converts UTF-16 bytes to UTF-8 through an
 * ICU converter. The white space functions walk the text with next_code_point, which moves the
 * caller's index past one character per call, and they classify each result with
 * is_unicode_whitespace. validate_utf8 is the strict check that reports where text goes wrong,
 * while the decoder replaces what it cannot read and goes on. No state is kept between calls:
 * positions, output and error details travel through reference parameters.
 */
#include "xml/unicode.h"

#include <cstring>
#include <memory>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "base/number_readers.h"

namespace qp::xml {

// ORs all words together and tests the top bits once at the end, so there is no early exit: a
// non-ASCII first byte costs as much as a last one.
bool is_ascii(std::string_view s) {
  std::size_t i = 0;
  uint64_t high = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    // Copied rather than read through a cast pointer, as the text may start at an unaligned
    // address.
    std::memcpy(&word, s.data() + i, 8);
    high |= word;
  }
  // The up to seven leftover bytes fall into the lowest byte of `high`, whose top bit is part of
  // the mask below.
  for (; i < s.size(); ++i) high |= static_cast<uint8_t>(s[i]);
  return (high & 0x8080808080808080ull) == 0;
}

bool is_unicode_whitespace(uint32_t cp) { return is_unicode_space(static_cast<char32_t>(cp)); }

void append_utf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For example U+20AC gives 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, that is E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool validate_utf8(std::string_view s, std::string& description) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII fast path, eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    // The fast path may have used up the text exactly, and p[i] would then lie past its end.
    if (i == n) break;
    uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      // A second byte below A0 would encode a value under U+0800, which belongs in two bytes.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      // Below 90 the value would be under U+10000 and overlong; after F4, anything above 8F would
      // exceed U+10FFFF.
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      description = "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
      return false;
    }
    // Count the bytes that are valid so far, as the description reports the valid prefix.
    std::size_t good = 1;
    while (good < len && i + good < n) {
      uint8_t b = p[i + good];
      bool ok = good == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
      if (!ok) break;
      ++good;
    }
    if (good == len) {
      i += len;
      continue;
    }
    // Running out of text differs from meeting a wrong byte. The bytes 61 E2 82 are incomplete
    // from index 1, while E2 82 61 is an invalid sequence of 2 bytes from index 0.
    if (i + good == n) {
      description = "incomplete utf-8 byte sequence from index " + std::to_string(i);
    } else {
      description = "invalid utf-8 sequence of " + std::to_string(good) + " bytes from index " +
                    std::to_string(i);
    }
    return false;
  }
  return true;
}

// The caller must ensure i < s.size(), since the first byte is read unchecked. Later bytes are
// bounds-checked by `cont`, and every path advances i by at least one, so loops over the text end.
uint32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<uint8_t>(s[i + k]); };
  uint8_t c = b(0);
  auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  if (c < 0x80) {
    i += 1;
    return c;
  }
  if (c >= 0xC0 && c <= 0xDF && cont(1)) {
    uint32_t cp = ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    i += 2;
    return cp;
  }
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    uint32_t cp = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    i += 3;
    return cp;
  }
  if (c >= 0xF0 && c <= 0xF7 && cont(1) && cont(2) && cont(3)) {
    uint32_t cp = ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) |
                  (b(3) & 0x3Fu);
    i += 4;
    return cp;
  }
  i += 1;  // not valid UTF-8: one byte stands for U+FFFD
  return 0xFFFD;
}

bool is_all_unicode_whitespace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (!is_unicode_whitespace(next_code_point(s, i))) return false;
  }
  return true;
}

std::string_view next_whitespace_separated(std::string_view& rest) {
  std::size_t i = 0;
  std::size_t start = 0;
  // Skip leading white space.
  while (i < rest.size()) {
    // Decoding moves i past the character, so its start is kept in order to step back when it
    // turns out to belong to the token.
    std::size_t at = i;
    if (!is_unicode_whitespace(next_code_point(rest, i))) {
      i = at;
      break;
    }
  }
  start = i;
  std::size_t end = i;
  while (i < rest.size()) {
    std::size_t at = i;
    if (is_unicode_whitespace(next_code_point(rest, i))) {
      // The token ends before this separator, but i is already past it, so the separator leaves
      // `rest` too. From " ab cd" the token is "ab" and `rest` becomes "cd".
      end = at;
      break;
    }
    end = i;
  }
  // Cut before `rest` is shortened, because start and end are offsets into the old view. The token
  // points into the caller's text and owns nothing.
  std::string_view token = rest.substr(start, end - start);
  rest.remove_prefix(i);
  return token;
}

bool utf16_to_utf8(std::string_view bytes, bool big_endian, std::string& out,
                   std::size_t& bad_offset) {
  out.clear();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(
      ucnv_open(big_endian ? "UTF-16BE" : "UTF-16LE", &status), &ucnv_close);
  if (U_FAILURE(status)) {
    bad_offset = 0;
    return false;
  }
  // Stop at the first ill-formed unit instead of substituting U+FFFD for it.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // Two bytes give at most one unit, so the output always fits; the extra unit keeps the buffer
  // non-empty for empty input.
  std::vector<UChar> units(bytes.size() / 2 + 1);
  const char* source = bytes.data();
  UChar* target = units.data();
  // The `true` flushes: it declares this the end of the input, so a lone last byte or a high
  // surrogate without its partner becomes an error instead of waiting for more.
  ucnv_toUnicode(converter.get(), &target, units.data() + units.size(), &source,
                 bytes.data() + bytes.size(), nullptr, true, &status);
  if (U_FAILURE(status)) {
    char invalid[8];
    int8_t invalid_length = sizeof invalid;
    UErrorCode ignored = U_ZERO_ERROR;
    ucnv_getInvalidChars(converter.get(), invalid, &invalid_length, &ignored);
    // The converter stops with `source` past the rejected bytes, so their number is subtracted.
    // For the little-endian bytes 41 00 00 D8 that is 4 - 2 = 2.
    bad_offset = static_cast<std::size_t>(source - bytes.data()) -
                 static_cast<std::size_t>(U_SUCCESS(ignored) ? invalid_length : 0);
    return false;
  }
  const auto count = static_cast<int32_t>(target - units.data());
  int32_t length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &length, units.data(), count, &status);  // measures only
  // Measuring into no buffer sets an overflow status when there is text, and ICU functions do
  // nothing when entered with a failure status.
  status = U_ZERO_ERROR;
  out.resize(static_cast<std::size_t>(length));
  u_strToUTF8(out.data(), length, &length, units.data(), count, &status);
  if (U_FAILURE(status)) {
    bad_offset = 0;
    out.clear();
    return false;
  }
  return true;
}

std::size_t utf16_units_of_prefix(std::string_view s, std::size_t utf8_bytes) {
  std::size_t units = 0;
  // Each character counts in full at its lead byte, so a prefix that ends inside a character
  // includes all its units. The bytes C3 A9 F0 9F 98 80 give 1 + 2 = 3.
  for (std::size_t i = 0; i < utf8_bytes && i < s.size(); ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) == 0x80) continue;  // continuation bytes add nothing
    units += b >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
  }
  return units;
}

}  // namespace qp::xml
