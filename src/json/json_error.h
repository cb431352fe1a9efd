// JsonError: the one error of reading JSON text. Syntax errors carry a fixed message; data
// errors (a value that does not fit the expected type) carry their composed text. Errors met
// while reading text carry the line and column at which reading stopped; errors raised while
// interpreting an already buffered value have no position until the text reader that holds
// the value gives them its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qp::json {

enum class JsonErrorCode : uint8_t {
  EofWhileParsingValue,          // text ends where a value must start
  EofWhileParsingList,           // text ends inside an array
  EofWhileParsingObject,         // text ends inside an object
  EofWhileParsingString,         // text ends inside a string
  ExpectedColon,                 // no ":" after a key
  ExpectedListCommaOrEnd,        // no "," or "]" after an element
  ExpectedObjectCommaOrEnd,      // no "," or "}" after a member
  ExpectedSomeIdent,             // a misspelled true, false or null
  ExpectedSomeValue,             // no value where one is needed
  KeyMustBeAString,              // a key not starting with a double quote
  InvalidEscape,                 // a bad backslash escape
  InvalidNumber,                 // a malformed number
  NumberOutOfRange,              // a number too large for a double
  InvalidUnicodeCodePoint,       // string bytes that are not UTF-8
  ControlCharacterInString,      // a raw control character in a string
  LoneLeadingSurrogate,          // a surrogate escape without its partner
  UnexpectedEndOfHexEscape,      // a leading surrogate escape not followed by "\u"
  TrailingComma,                 // "," directly before "]" or "}"
  TrailingCharacters,            // more after the value or the positional record
  RecursionLimitExceeded,        // nesting too deep
  InvalidType,                   // data: a value of the wrong kind
  InvalidValue,                  // data: a value of the right kind out of range
  InvalidLength,                 // data: a positional record or sequence of the wrong length
  UnknownVariant,                // data: a name that is not a variant
  DuplicateField,                // data: a repeated member key
  MissingField,                  // data: a required member absent
  UnknownField,                  // data: a member name a closed record does not have
  NoVariantMatch,                // data: no variant of an untagged enumeration fits
  Custom,                        // data: a message of a member reader (Base64 and the like)
};

// The fixed text of a syntax code; empty for the data codes, whose text is composed.
std::string_view syntax_message(JsonErrorCode code);

struct JsonError {
  JsonErrorCode code = JsonErrorCode::Custom;
  std::string detail;  // the composed text of a data error
  size_t line = 0;     // 1-based; 0 when no position applies
  size_t column = 0;   // bytes from the start of the line up to and including the error byte

  bool has_position() const { return line != 0; }
  // The message without position, e.g. "missing field `x`".
  std::string message() const;
  // The message with " at line {} column {}" when a position applies.
  std::string text() const;

  static JsonError syntax(JsonErrorCode code, size_t line, size_t column);
  static JsonError data(JsonErrorCode code, std::string detail);

  bool operator==(const JsonError&) const = default;
};

// Descriptions of found values in "invalid type" and "invalid value" messages.
std::string unexpected_bool(bool v);           // boolean `true`
std::string unexpected_unsigned(uint64_t v);   // integer `5`
std::string unexpected_signed(int64_t v);      // integer `-5`
std::string unexpected_float(double v);        // floating point `1.5`
std::string unexpected_string(std::string_view v);  // string "a\"b"
inline constexpr std::string_view kUnexpectedNull = "null";
inline constexpr std::string_view kUnexpectedSeq = "sequence";
inline constexpr std::string_view kUnexpectedMap = "map";

// Data errors with their exact texts.
JsonError invalid_type(std::string_view found, std::string_view expected);
JsonError invalid_value(std::string_view found, std::string_view expected);
JsonError invalid_length(size_t length, std::string_view expected);
// `names` lists the variants, e.g. {"none", "solid"}; the texts follow the count of names.
JsonError unknown_variant(std::string_view name, const std::string_view* names, size_t count);
JsonError duplicate_field(std::string_view name);
JsonError missing_field(std::string_view name);
// A member that a record refusing unknown members does not have; `names` lists its members.
JsonError unknown_field(std::string_view name, const std::string_view* names, size_t count);
JsonError no_variant_match(std::string_view enum_name);
JsonError custom_error(std::string text);

}  // namespace qp::json
