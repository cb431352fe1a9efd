#include "base/number_readers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>


namespace qp {

namespace {

// For a valid unsigned decimal text whose value is out of the double range: true when it is too
// large (overflow), false when too small (underflow). Decided by the decimal order of magnitude:
// the place of the first non-zero digit plus the exponent.
bool decimal_order_positive(std::string_view text) {
  size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    for (char c : digits) {
      exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t{1} << 40);
    }
    if (negative) exponent = -exponent;
  }
  size_t point = mantissa.find('.');
  size_t integer_digits = point == std::string_view::npos ? mantissa.size() : point;
  int64_t order = 0;
  for (size_t i = 0; i < mantissa.size(); ++i) {
    char c = mantissa[i];
    if (c == '.' || c == '0') continue;
    order = i < integer_digits ? static_cast<int64_t>(integer_digits - i - 1)
                               : -static_cast<int64_t>(i - integer_digits);
    break;
  }
  return order + exponent > 0;
}

}  // namespace

std::optional<double> parse_f64(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // from_chars takes no "+" and would accept a second sign after ours.
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value,
                                   std::chars_format::general);
  if (ptr != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // The syntax is valid but the magnitude is beyond the double range one way or the other.
    value = decimal_order_positive(body) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<double> parse_finite_f64(std::string_view text) {
  auto v = parse_f64(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

namespace {

// Digits only, no sign, into an unsigned 64-bit value; false on overflow or a non-digit.
bool read_digits(std::string_view digits, uint64_t limit, uint64_t& out) {
  if (digits.empty()) return false;
  uint64_t v = 0;
  // Nine digits or fewer stay within every limit of a billion or more: most numbers are read
  // without the overflow test.
  if (digits.size() <= 9 && limit >= 999999999) {
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    out = v;
    return true;
  }
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

}  // namespace

std::optional<uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  uint64_t v = 0;
  if (!read_digits(text, std::numeric_limits<uint32_t>::max(), v)) return std::nullopt;
  return static_cast<uint32_t>(v);
}

std::optional<uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  uint64_t v = 0;
  if (!read_digits(text, std::numeric_limits<uint64_t>::max(), v)) return std::nullopt;
  return v;
}

std::optional<int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The negative range reaches one further than the positive one.
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  if (!read_digits(text, limit, v)) return std::nullopt;
  if (negative) return static_cast<int64_t>(0 - v);
  return static_cast<int64_t>(v);
}

std::optional<int32_t> parse_i32(std::string_view text) {
  auto v = parse_i64(text);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(*v);
}

bool is_unicode_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x9 && c <= 0xD);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// Decodes one UTF-8 sequence at `i`; returns its length and code point, or length 1 with an
// impossible code point for a malformed byte (which is never white space).
size_t decode_at(std::string_view s, size_t i, char32_t& cp) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    cp = 0xFFFFFFFF;
    return 1;
  }
  char32_t v = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      cp = 0xFFFFFFFF;
      return 1;
    }
    v = (v << 6) | (c & 0x3F);
  }
  cp = v;
  return len;
}

// Length of the white space sequence that ends at byte `end`, or 0.
size_t space_before(std::string_view s, size_t end) {
  // White space code points are at most three bytes long.
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    size_t start = end - len;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) continue;
    char32_t cp;
    if (decode_at(s, start, cp) == len && is_unicode_space(cp)) return len;
    return 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    size_t len = decode_at(text, begin, cp);
    if (!is_unicode_space(cp)) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t len = space_before(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

bool has_visible_character(std::string_view text) { return !trim_unicode_space(text).empty(); }

std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  size_t token_start = std::string_view::npos;
  while (i < text.size()) {
    char32_t cp;
    size_t len = decode_at(text, i, cp);
    if (is_unicode_space(cp)) {
      if (token_start != std::string_view::npos) {
        tokens.push_back(text.substr(token_start, i - token_start));
        token_start = std::string_view::npos;
      }
    } else if (token_start == std::string_view::npos) {
      token_start = i;
    }
    i += len;
  }
  if (token_start != std::string_view::npos) tokens.push_back(text.substr(token_start));
  return tokens;
}

}  // namespace qp
