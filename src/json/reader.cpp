/*
 * Parses JSON by moving the cursor p_ through the text between begin_ and end_. Typed readers pull
 * one piece at a time (an element, a key, a colon, a closing bracket), while walk() goes through a
 * whole value with its own stack instead of recursion. A failing step records the error in error_
 * and failed_ and returns false, which callers pass straight up. Strings come out as views, either
 * into the text or into the shared scratch_, which the next string with an escape overwrites.
 */
#include "json/reader.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/utf.h"
#include "base/hex.h"
#include "json/string_scan.h"

namespace qp::json {
namespace {

// Takes an int so that the negative end-of-text result of peek_ws() can be tested too; it is no
// digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

using detail::string_special_mask;
using detail::kHighs;

// Whether an out-of-range decimal text is too large (true) or too small (false): the decimal
// exponent of its first significant digit decides.
bool decimal_overflows(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  // Counts the integer digits from the first nonzero one, or minus the zeros between the point and
  // the first nonzero digit: 123.4 gives 3, 0.05 gives -1.
  long magnitude = 0;
  bool seen_nonzero = false;
  while (p < end && is_digit(*p)) {
    if (*p != '0') seen_nonzero = true;
    if (seen_nonzero) ++magnitude;
    ++p;
  }
  if (p < end && *p == '.') {
    ++p;
    while (p < end && is_digit(*p)) {
      if (!seen_nonzero) {
        if (*p != '0') {
          seen_nonzero = true;
        } else {
          --magnitude;
        }
      }
      ++p;
    }
  }
  long exp = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    while (p < end && is_digit(*p)) {
      // The bound stops exp at 999999999 at the latest, which fits even a 32-bit long, however
      // many exponent digits follow.
      if (exp < 100000000) exp = exp * 10 + (*p - '0');
      ++p;
    }
    if (neg) exp = -exp;
  }
  // 1e400 gives 1 + 400, too large; 1e-400 gives 1 - 400, too small. Only texts already known to
  // be out of range get here, so values near 0 do not matter.
  return magnitude + exp > 0;
}

}  // namespace

// The kept text goes first: -0 and integers beyond 64 bits are held as F64 and would otherwise be
// described as floating point.
std::string Number::describe() const {
  if (!integer_text.empty()) return "integer `" + std::string(integer_text) + "`";
  switch (kind) {
    case Kind::U64: return unexpected_unsigned(u);
    case Kind::I64: return unexpected_signed(i);
    case Kind::F64: return unexpected_float(f);
  }
  return {};
}

// The reader keeps pointers into `text`, so the text must outlive it and the string views it hands
// out.
JsonReader::JsonReader(std::string_view text, uint32_t depth)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), depth_(depth) {}

JsonReader::Position JsonReader::position_of(size_t index, bool includes_faulty_byte) const {
  // The column counts the bytes of the line up to and including the faulty byte (the last of the
  // `index` bytes), so a faulty line feed stays on the line it ends.
  size_t start_of_line = 0;
  const size_t search_from = includes_faulty_byte && index > 0 ? index - 1 : index;
  for (size_t k = search_from; k > 0; --k) {
    if (begin_[k - 1] == '\n') {
      start_of_line = k;
      break;
    }
  }
  size_t line = 1;
  for (size_t k = 0; k < start_of_line; ++k) line += begin_[k] == '\n';
  return {line, index - start_of_line};
}

namespace {

// Errors of text that ended early point at no byte.
bool names_a_byte(JsonErrorCode code) {
  // With false, a text that ends in a line feed reports the following line at column 0.
  return code != JsonErrorCode::EofWhileParsingValue && code != JsonErrorCode::EofWhileParsingList &&
         code != JsonErrorCode::EofWhileParsingObject && code != JsonErrorCode::EofWhileParsingString;
}

}  // namespace

// For a faulty byte that has already been consumed: the offset then counts it. Use fail_peek()
// while the byte is still unread.
bool JsonReader::fail(JsonErrorCode code) {
  const Position pos = position_of(offset(), names_a_byte(code));
  error_ = JsonError::syntax(code, pos.line, pos.column);
  failed_ = true;
  return false;
}

// For a faulty byte still at p_, hence the added 1: in "[1 2]" the 2 has offset 3 and is reported
// at column 4. At the end of the text there is no such byte and the whole size is taken.
bool JsonReader::fail_peek(JsonErrorCode code) {
  const size_t size = static_cast<size_t>(end_ - begin_);
  const bool at_byte = offset() < size;
  const Position pos = position_of(at_byte ? offset() + 1 : size, at_byte && names_a_byte(code));
  error_ = JsonError::syntax(code, pos.line, pos.column);
  failed_ = true;
  return false;
}

bool JsonReader::fail_data(JsonError e) {
  error_ = std::move(e);
  failed_ = true;
  return false;
}

// An error that already has a position keeps it, so calling this again further out cannot move the
// error.
void JsonReader::fix_position() {
  if (!failed_ || error_.has_position()) return;
  const Position pos = position_of(offset());
  error_.line = pos.line;
  error_.column = pos.column;
}

// The caller has eaten the first letter; `rest` is the remainder. What follows the word is not
// looked at, so in "nullx" the x is left for the next step to refuse.
bool JsonReader::parse_ident(const char* rest) {
  for (; *rest; ++rest) {
    if (p_ == end_) return fail(JsonErrorCode::EofWhileParsingValue);
    if (*p_++ != *rest) return fail(JsonErrorCode::ExpectedSomeIdent);
  }
  return true;
}

bool JsonReader::decode_hex(uint32_t& out) {
  // Fewer than four hex digits: the first byte that is not one ends the escape too early.
  uint32_t n = 0;
  for (int k = 0; k < 4; ++k) {
    if (p_ == end_) return fail(JsonErrorCode::EofWhileParsingString);
    // The byte is consumed before the test so that the reported position includes it.
    const int v = hex_digit_value(*p_++);
    if (v < 0) return fail(JsonErrorCode::UnexpectedEndOfHexEscape);
    n = (n << 4) | static_cast<uint32_t>(v);
  }
  out = n;
  return true;
}

// Starts after the backslash and appends the decoded character to scratch_, so the caller must
// have copied the preceding bytes there first.
bool JsonReader::parse_escape() {
  if (p_ == end_) return fail(JsonErrorCode::EofWhileParsingString);
  const char c = *p_++;
  switch (c) {
    case '"': scratch_ += '"'; return true;
    case '\\': scratch_ += '\\'; return true;
    case '/': scratch_ += '/'; return true;
    case 'b': scratch_ += '\b'; return true;
    case 'f': scratch_ += '\f'; return true;
    case 'n': scratch_ += '\n'; return true;
    case 'r': scratch_ += '\r'; return true;
    case 't': scratch_ += '\t'; return true;
    case 'u': break;
    default: return fail(JsonErrorCode::InvalidEscape);
  }
  uint32_t n = 0;
  if (!decode_hex(n)) return false;
  // A trailing surrogate on its own is no scalar value.
  if (n >= 0xDC00 && n <= 0xDFFF) return fail(JsonErrorCode::InvalidUnicodeCodePoint);
  if (n >= 0xD800 && n <= 0xDBFF) {
    // A leading surrogate must be followed by "\u" and a trailing surrogate; anything else
    // leaves it alone.
    if (p_ == end_) return fail(JsonErrorCode::EofWhileParsingString);
    if (*p_++ != '\\') return fail(JsonErrorCode::LoneLeadingSurrogate);
    if (p_ == end_) return fail(JsonErrorCode::EofWhileParsingString);
    if (*p_++ != 'u') return fail(JsonErrorCode::LoneLeadingSurrogate);
    uint32_t n2 = 0;
    if (!decode_hex(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(JsonErrorCode::LoneLeadingSurrogate);
    // Each half gives ten bits: D83D and DE00 leave 0x3D and 0x200, joined to 0xF600, and adding
    // 0x10000 gives U+1F600.
    n = (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
  }
  append_utf8(scratch_, n);
  return true;
}

// Starts after the opening quote and ends after the closing one. Without escapes `out` points into
// the text; otherwise it points into scratch_ and lasts only until the next string with an escape,
// so callers that keep it must copy it.
bool JsonReader::parse_string(std::string_view& out) {
  const char* start = p_;
  bool copied = false;
  // Raw bytes at or above 0x80 seen; only then is the text checked as UTF-8 (escapes always
  // produce well-formed sequences).
  uint64_t high = 0;
  for (;;) {
    // Words without a special byte are passed whole; the word that holds one leads straight to
    // it where the byte order lets the mask name it, else the bytes are looked at one by one.
    bool at_special = false;
    while (end_ - p_ >= 8) {
      uint64_t w;
      std::memcpy(&w, p_, 8);
      const uint64_t special = string_special_mask(w);
      if (special == 0) {
        high |= w;
        p_ += 8;
        continue;
      }
      if constexpr (detail::kLowByteFirst) {
        const unsigned n = detail::first_special_byte(special);
        // Only the n bytes before the special one belong to the string. With n = 3 the shift is 40
        // and the mask keeps the low 24 bits; n = 0 is left out because shifting a 64-bit value by
        // 64 is undefined.
        if (n > 0) high |= w & (~uint64_t{0} >> (64 - 8 * n));
        p_ += n;
        at_special = true;
      }
      break;
    }
    if (!at_special) {
      // Also covers the last bytes of the text when fewer than eight remain for a whole word.
      while (p_ < end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        high |= c;
        ++p_;
      }
      if (p_ == end_) return fail(JsonErrorCode::EofWhileParsingString);
    }
    const char c = *p_;
    if (c == '"') {
      if (copied) {
        scratch_.append(start, p_);
        out = scratch_;
      } else {
        out = std::string_view(start, static_cast<size_t>(p_ - start));
      }
      ++p_;
      // Bytes are checked once the string is complete; the error points after its quote.
      if ((high & kHighs) && !utf8_valid(out)) return fail(JsonErrorCode::InvalidUnicodeCodePoint);
      return true;
    }
    if (c == '\\') {
      if (!copied) {
        scratch_.clear();
        copied = true;
      }
      // Copies the plain run since the last escape, then moves `start` past the new one. For a\nb,
      // scratch_ receives a, the line feed, and at the closing quote b.
      scratch_.append(start, p_);
      ++p_;
      if (!parse_escape()) return false;
      start = p_;
      continue;
    }
    ++p_;
    return fail(JsonErrorCode::ControlCharacterInString);
  }
}

// With `positive` false the minus must be the byte just before p_, since `start` steps back over
// it. Pass a fresh Number: integer_text is set only for integers kept as doubles and is not
// cleared otherwise; it points into the text.
bool JsonReader::parse_number(bool positive, Number& out) {
  const char* start = positive ? p_ : p_ - 1;
  if (p_ == end_) return fail(JsonErrorCode::EofWhileParsingValue);
  const char first = *p_++;
  uint64_t sig = 0;
  bool overflow = false;
  bool is_float = false;
  if (first == '0') {
    // A leading zero must stand alone: 01 fails, with the position on the 1.
    if (p_ < end_ && is_digit(*p_)) return fail_peek(JsonErrorCode::InvalidNumber);
  } else if (first >= '1' && first <= '9') {
    sig = static_cast<uint64_t>(first - '0');
    while (p_ < end_ && is_digit(*p_)) {
      const auto d = static_cast<uint64_t>(*p_ - '0');
      if (!overflow) {
        // Tests before multiplying, as sig * 10 + d would wrap. For sig 1844674407370955161 a next
        // digit 5 gives exactly UINT64_MAX and passes, while 6 lowers the bound to
        // 1844674407370955160 and sets overflow. The remaining digits are still consumed.
        if (sig > (UINT64_MAX - d) / 10) {
          overflow = true;
        } else {
          sig = sig * 10 + d;
        }
      }
      ++p_;
    }
  } else {
    return fail(JsonErrorCode::InvalidNumber);
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    is_float = true;
    if (p_ == end_) return fail_peek(JsonErrorCode::EofWhileParsingValue);
    if (!is_digit(*p_)) return fail_peek(JsonErrorCode::InvalidNumber);
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    is_float = true;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return fail(JsonErrorCode::EofWhileParsingValue);
    if (!is_digit(*p_++)) return fail(JsonErrorCode::InvalidNumber);
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (!is_float && !overflow) {
    if (positive) {
      out.kind = Number::Kind::U64;
      out.u = sig;
      return true;
    }
    // The magnitude may reach 2^63, one more than the largest int64_t, because -2^63 fits.
    // Negating in unsigned arithmetic avoids signed overflow. Zero is left out so that -0 goes on
    // to the double path.
    if (sig != 0 && sig <= (uint64_t{1} << 63)) {
      out.kind = Number::Kind::I64;
      out.i = static_cast<int64_t>(0 - sig);
      return true;
    }
  }
  // -0 and integers beyond 64 bits are held as doubles (so that a float member keeps -0.0), but
  // remember their text: an integer member reads -0 as 0 and names the others in its message.
  if (!is_float) out.integer_text = std::string_view(start, static_cast<size_t>(p_ - start));
  double v = 0;
  // On an out-of-range result from_chars leaves v unchanged, so it can't tell too large from too
  // small; decimal_overflows() decides from the text.
  const auto r = std::from_chars(start, p_, v);
  if (r.ec == std::errc::result_out_of_range) {
    if (decimal_overflows(start, p_)) return fail(JsonErrorCode::NumberOutOfRange);
    // Too small for a double: the correctly rounded value is a zero of the number's sign.
    v = positive ? 0.0 : -0.0;
  } else if (r.ec != std::errc() || std::isinf(v)) {
    return fail(JsonErrorCode::NumberOutOfRange);
  }
  out.kind = Number::Kind::F64;
  out.f = v;
  return true;
}

bool JsonReader::enter() {
  // depth_ is what remains: starting from 2, one container lowers it to 1 and a second one inside
  // it reaches 0 and fails. Call this before eating the bracket, so that the error points at it.
  if (--depth_ == 0) return fail_peek(JsonErrorCode::RecursionLimitExceeded);
  return true;
}

// On `]` the bracket is left unread for the caller to consume. `first` starts true for each array
// and is cleared here.
bool JsonReader::has_next_element(bool& first, bool& has) {
  int c = peek_ws();
  if (c < 0) return fail_peek(JsonErrorCode::EofWhileParsingList);
  if (c == ']') {
    has = false;
    return true;
  }
  // No comma is due before the first element. In "[,1]" the comma is thus handed on as a value,
  // and walk() refuses it with ExpectedSomeValue.
  if (first) {
    first = false;
    has = true;
    return true;
  }
  if (c != ',') return fail_peek(JsonErrorCode::ExpectedListCommaOrEnd);
  eat();
  c = peek_ws();
  if (c == ']') return fail_peek(JsonErrorCode::TrailingComma);
  if (c < 0) return fail_peek(JsonErrorCode::EofWhileParsingValue);
  has = true;
  return true;
}

// Leaves a closing brace unread, as has_next_element() does with its bracket. The key may lie in
// scratch_, so it must be used or copied before another string is read.
bool JsonReader::next_key(bool& first, bool& has, std::string_view& key) {
  int c = peek_ws();
  if (c < 0) return fail_peek(JsonErrorCode::EofWhileParsingObject);
  if (c == '}') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (first) {
    first = false;
  } else {
    return fail_peek(JsonErrorCode::ExpectedObjectCommaOrEnd);
  }
  if (c == '"') {
    eat();
    has = true;
    return parse_string(key);
  }
  // Only a brace after a comma gets this far; one without was taken as the end above.
  if (c == '}') return fail_peek(JsonErrorCode::TrailingComma);
  if (c < 0) return fail_peek(JsonErrorCode::EofWhileParsingValue);
  return fail_peek(JsonErrorCode::KeyMustBeAString);
}

bool JsonReader::parse_colon() {
  const int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  if (c < 0) return fail_peek(JsonErrorCode::EofWhileParsingObject);
  return fail_peek(JsonErrorCode::ExpectedColon);
}

bool JsonReader::end_seq() {
  const int c = peek_ws();
  if (c == ']') {
    eat();
    return true;
  }
  if (c == ',') {
    // The comma is passed to see what follows: "[1,]" is a trailing comma, while a further element
    // means the array is longer than its reader wanted.
    eat();
    if (peek_ws() == ']') return fail_peek(JsonErrorCode::TrailingComma);
    return fail_peek(JsonErrorCode::TrailingCharacters);
  }
  if (c < 0) return fail_peek(JsonErrorCode::EofWhileParsingList);
  return fail_peek(JsonErrorCode::TrailingCharacters);
}

bool JsonReader::end_map() {
  const int c = peek_ws();
  if (c == '}') {
    eat();
    return true;
  }
  // Unlike end_seq(), this does not look past the comma, so the error points at the comma itself.
  if (c == ',') return fail_peek(JsonErrorCode::TrailingComma);
  if (c < 0) return fail_peek(JsonErrorCode::EofWhileParsingObject);
  return fail_peek(JsonErrorCode::TrailingCharacters);
}

// Only moves the cursor and leaves error_ alone. A position filled in afterwards by fix_position()
// counts the bytes passed here.
void JsonReader::end_seq_after_error() {
  const int c = peek_ws();
  if (c == ']') {
    eat();
  } else if (c == ',') {
    eat();
    peek_ws();
  }
}

void JsonReader::end_map_after_error() {
  if (peek_ws() == '}') eat();
}

bool JsonReader::finish() {
  if (peek_ws() >= 0) return fail_peek(JsonErrorCode::TrailingCharacters);
  return true;
}

// Returns false in every case. The scalar is read in full to describe it, so a malformed one
// reports its syntax error rather than the wrong type. Whitespace must be skipped beforehand,
// because peek() would meet a blank and fail with ExpectedSomeValue.
bool JsonReader::peek_invalid_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found = kUnexpectedNull;
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      found = unexpected_bool(true);
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      found = unexpected_bool(false);
      break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      const bool positive = peek() != '-';
      if (!positive) eat();
      Number n;
      if (!parse_number(positive, n)) return false;
      found = n.describe();
      break;
    }
    case '"': {
      eat();
      std::string_view s;
      if (!parse_string(s)) return false;
      found = unexpected_string(s);
      break;
    }
    // The bracket is the faulty byte: the position includes it.
    case '[': eat(); found = kUnexpectedSeq; break;
    case '{': eat(); found = kUnexpectedMap; break;
    default: return fail_peek(JsonErrorCode::ExpectedSomeValue);
  }
  fail_data(invalid_type(found, expected));
  // Must follow fail_data(), which stores the error without a position; the cursor now stands
  // after the value just read.
  fix_position();
  return false;
}

// With Build false `out` is null and no target is touched, yet strings, numbers and nesting pass
// the same checks, so a skipped value fails on the same syntax as a built one.
template <bool Build>
bool JsonReader::walk(JsonValue* out) {
  // A walk that failed midway leaves its frames behind.
  stack_.clear();
  JsonValue* target = out;
  for (;;) {
    const int c = peek_ws();
    if (c < 0) return fail_peek(JsonErrorCode::EofWhileParsingValue);
    switch (c) {
      case 'n':
        eat();
        if (!parse_ident("ull")) return false;
        // Setting the kind alone suffices because each target starts as a fresh JsonValue.
        if constexpr (Build) target->kind = JsonValue::Kind::Null;
        break;
      case 't':
        eat();
        if (!parse_ident("rue")) return false;
        if constexpr (Build) *target = JsonValue::make_bool(true);
        break;
      case 'f':
        eat();
        if (!parse_ident("alse")) return false;
        if constexpr (Build) *target = JsonValue::make_bool(false);
        break;
      case '"': {
        eat();
        std::string_view s;
        if (!parse_string(s)) return false;
        if constexpr (Build) {
          target->kind = JsonValue::Kind::String;
          target->str.assign(s.data(), s.size());
        }
        break;
      }
      case '[':
      case '{':
        if (!enter()) return false;
        eat();
        if constexpr (Build) target->kind = c == '[' ? JsonValue::Kind::Array : JsonValue::Kind::Object;
        stack_.push_back(Frame{target, c == '{', true});
        break;
      default: {
        if (c != '-' && !is_digit(c)) return fail_peek(JsonErrorCode::ExpectedSomeValue);
        const bool positive = c != '-';
        if (!positive) eat();
        Number n;
        if (!parse_number(positive, n)) return false;
        if constexpr (Build) {
          switch (n.kind) {
            case Number::Kind::U64: *target = JsonValue::make_u64(n.u); break;
            case Number::Kind::I64: *target = JsonValue::make_i64(n.i); break;
            case Number::Kind::F64:
              *target = JsonValue::make_f64(n.f);
              // Comes after the assignment, which replaces the whole value including str. The text
              // is empty for numbers written with a point or exponent.
              target->str.assign(n.integer_text);
              break;
          }
        }
        break;
      }
    }
    // Move to the next value of the innermost open container, closing finished ones.
    for (;;) {
      // Nothing is open any more, so the value just finished was the outermost one. In [1,{"a":2}]
      // the 2 leads to the closing brace, then to the closing bracket, and only then here.
      if (stack_.empty()) return true;
      Frame& fr = stack_.back();
      bool has = false;
      if (!fr.object) {
        if (!has_next_element(fr.first, has)) return false;
        if (!has) {
          // Consumes the bracket left unread and gives back one level of depth. The loop then
          // repeats for the parent, since the closed container was itself one of its values.
          eat();
          leave();
          stack_.pop_back();
          continue;
        }
        if constexpr (Build) {
          // Growing the vector may move finished siblings, but the frames point only to the open
          // containers. These stay in place, as a parent gains no element while a child is open.
          fr.value->items.emplace_back();
          target = &fr.value->items.back();
        }
        break;
      }
      std::string_view key;
      if (!next_key(fr.first, has, key)) return false;
      if (!has) {
        eat();
        leave();
        stack_.pop_back();
        continue;
      }
      if constexpr (Build) {
        // Objects here mostly hold a few members: room for four at once spares the first
        // regrowths, each of which moves every member read so far.
        if (fr.value->members.empty()) fr.value->members.reserve(4);
        // The key is copied before the value is read, which may overwrite scratch_. Members keep
        // the order of the text, and a repeated key is appended again.
        fr.value->members.push_back(JsonMember{std::string(key), JsonValue{}});
        target = &fr.value->members.back().value;
      }
      if (!parse_colon()) return false;
      break;
    }
  }
}

bool JsonReader::read_value(JsonValue& out) {
  // walk() sets only the kind of a container, so earlier items or members of `out` would stay
  // without this reset. After a failure `out` holds the part built so far.
  out = JsonValue{};
  return walk<true>(&out);
}

bool JsonReader::skip_value() { return walk<false>(nullptr); }

}  // namespace qp::json
