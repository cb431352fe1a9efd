/*
 * Turns error codes and found values into the wording of JsonError. A syntax code has a fixed text
 * in syntax_message(), so such an error stores only its code and position; a data error stores its
 * sentence in `detail`, composed by the functions below from what was found and what was expected.
 * message() chooses between the two by whether the fixed text is empty, and text() adds the
 * position unless line is 0.
 */
#include "json/json_error.h"

#include <cmath>

#include "base/number_text.h"
#include "base/quote.h"
#include "base/utf.h"

namespace qp::json {

std::string_view syntax_message(JsonErrorCode code) {
  switch (code) {
    case JsonErrorCode::EofWhileParsingValue: return "EOF while parsing a value";
    case JsonErrorCode::EofWhileParsingList: return "EOF while parsing a list";
    case JsonErrorCode::EofWhileParsingObject: return "EOF while parsing an object";
    case JsonErrorCode::EofWhileParsingString: return "EOF while parsing a string";
    case JsonErrorCode::ExpectedColon: return "expected `:`";
    case JsonErrorCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case JsonErrorCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case JsonErrorCode::ExpectedSomeIdent: return "expected ident";
    case JsonErrorCode::ExpectedSomeValue: return "expected value";
    case JsonErrorCode::KeyMustBeAString: return "key must be a string";
    case JsonErrorCode::InvalidEscape: return "invalid escape";
    case JsonErrorCode::InvalidNumber: return "invalid number";
    case JsonErrorCode::NumberOutOfRange: return "number out of range";
    case JsonErrorCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case JsonErrorCode::ControlCharacterInString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case JsonErrorCode::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case JsonErrorCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case JsonErrorCode::TrailingComma: return "trailing comma";
    case JsonErrorCode::TrailingCharacters: return "trailing characters";
    case JsonErrorCode::RecursionLimitExceeded: return "recursion limit exceeded";
    // The empty view sends message() to `detail`; a data code given a fixed text here would hide
    // its composed sentence.
    case JsonErrorCode::InvalidType:
    case JsonErrorCode::InvalidValue:
    case JsonErrorCode::InvalidLength:
    case JsonErrorCode::UnknownVariant:
    case JsonErrorCode::DuplicateField:
    case JsonErrorCode::MissingField:
    case JsonErrorCode::UnknownField:
    case JsonErrorCode::NoVariantMatch:
    case JsonErrorCode::Custom:
      return {};
  }
  return {};
}

std::string JsonError::message() const {
  const std::string_view fixed = syntax_message(code);
  return fixed.empty() ? detail : std::string(fixed);
}

std::string JsonError::text() const {
  std::string out = message();
  if (has_position()) {
    out += " at line ";
    out += std::to_string(line);
    out += " column ";
    out += std::to_string(column);
  }
  return out;
}

JsonError JsonError::syntax(JsonErrorCode code, size_t line, size_t column) {
  return JsonError{code, {}, line, column};
}

// Line and column stay 0 so that JsonReader::fix_position() still sees an error without a position
// and fills in its own.
JsonError JsonError::data(JsonErrorCode code, std::string detail) {
  return JsonError{code, std::move(detail), 0, 0};
}

std::string unexpected_bool(bool v) { return v ? "boolean `true`" : "boolean `false`"; }
std::string unexpected_unsigned(uint64_t v) { return "integer `" + u64_text(v) + "`"; }
std::string unexpected_signed(int64_t v) { return "integer `" + i64_text(v) + "`"; }
std::string unexpected_float(double v) {
  // Positional digits, always with a decimal point: 1e20 is shown as 100000000000000000000.0.
  std::string digits = f64_plain_text(v);
  // The finite test keeps infinity and NaN from gaining a ".0". Digits without a point, such as 5,
  // become 5.0, so the value can't be mistaken for an integer in the message; 1.5 stays as it is.
  if (std::isfinite(v) && digits.find('.') == std::string::npos) digits += ".0";
  return "floating point `" + digits + "`";
}
// Only the word is added here; the surrounding quotes and the escapes come from
// quote_identifier().
std::string unexpected_string(std::string_view v) {
  return "string " + quote_identifier(v);
}

// `found` goes in as it stands, so backquotes or quotes must already be part of it: "null" and "a
// string" give "invalid type: null, expected a string".
JsonError invalid_type(std::string_view found, std::string_view expected) {
  std::string t = "invalid type: ";
  t += found;
  t += ", expected ";
  t += expected;
  return JsonError::data(JsonErrorCode::InvalidType, std::move(t));
}

JsonError invalid_value(std::string_view found, std::string_view expected) {
  std::string t = "invalid value: ";
  t += found;
  t += ", expected ";
  t += expected;
  return JsonError::data(JsonErrorCode::InvalidValue, std::move(t));
}

// The number itself is the found part: length 2 gives "invalid length 2, expected " followed by
// `expected`.
JsonError invalid_length(size_t length, std::string_view expected) {
  std::string t = "invalid length " + std::to_string(length) + ", expected ";
  t += expected;
  return JsonError::data(JsonErrorCode::InvalidLength, std::move(t));
}

namespace {

// The names a message offers: one stands alone in backquotes, two are joined by " or ",
// more follow "one of ".
void append_expected_names(std::string& t, const std::string_view* names, size_t count) {
  auto tick = [&](std::string_view n) {
    t += '`';
    t += n;
    t += '`';
  };
  // `names` is not read when count is 0, so it may be null then.
  if (count == 0) {
    t += "no variants";
  } else if (count == 1) {
    tick(names[0]);
  } else if (count == 2) {
    tick(names[0]);
    t += " or ";
    tick(names[1]);
  } else {
    t += "one of ";
    for (size_t i = 0; i < count; ++i) {
      // The separator goes before each name but the first: a, b and c give one of `a`, `b`, `c`.
      if (i) t += ", ";
      tick(names[i]);
    }
  }
}

}  // namespace

// For the name x and the variants none and solid the text is: unknown variant `x`, expected `none`
// or `solid`.
JsonError unknown_variant(std::string_view name, const std::string_view* names, size_t count) {
  std::string t = "unknown variant `" + utf8_lossy(name) + "`, expected ";
  append_expected_names(t, names, count);
  return JsonError::data(JsonErrorCode::UnknownVariant, std::move(t));
}

JsonError unknown_field(std::string_view name, const std::string_view* names, size_t count) {
  std::string t = "unknown field `" + utf8_lossy(name) + "`, expected ";
  // Tested before the shared helper, whose wording for an empty list speaks of variants.
  if (count == 0) {
    t += "no fields";
  } else {
    append_expected_names(t, names, count);
  }
  return JsonError::data(JsonErrorCode::UnknownField, std::move(t));
}

JsonError duplicate_field(std::string_view name) {
  // The name is inserted byte for byte, without the utf8_lossy() pass that unknown_field() gives
  // its name.
  return JsonError::data(JsonErrorCode::DuplicateField, "duplicate field `" + std::string(name) + "`");
}

JsonError missing_field(std::string_view name) {
  return JsonError::data(JsonErrorCode::MissingField, "missing field `" + std::string(name) + "`");
}

JsonError no_variant_match(std::string_view enum_name) {
  return JsonError::data(JsonErrorCode::NoVariantMatch,
                         "data did not match any variant of untagged enum " + std::string(enum_name));
}

JsonError custom_error(std::string text) {
  return JsonError::data(JsonErrorCode::Custom, std::move(text));
}

}  // namespace qp::json
