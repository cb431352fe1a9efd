// Readers of number texts (as DrawingML attributes, guide formulas and part names write them) and
// the Unicode white space around and between words. Each number reader takes the whole text:
// nothing is trimmed unless the name says so, and trailing characters make the text unreadable.
// The integer readers differ on purpose (signs, ranges); each attribute reader picks the one its
// element calls for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qp {

// A decimal floating-point number: optional sign, digits with an optional fraction, optional
// exponent; "inf", "infinity" and "nan" read as well (callers that need a finite value check it).
// Magnitudes beyond the double range read as infinity, tiny ones as zero.
std::optional<double> parse_f64(std::string_view text);

// parse_f64 restricted to finite results.
std::optional<double> parse_finite_f64(std::string_view text);

// Unsigned 32-bit decimal: an optional leading "+", then digits only; "-", blanks, an empty text,
// a lone sign or a value above 4294967295 give none.
std::optional<uint32_t> parse_u32(std::string_view text);
// The same rule up to 18446744073709551615.
std::optional<uint64_t> parse_u64(std::string_view text);

// Signed decimal with an optional "+" or "-", then at least one digit and nothing else; values
// outside the type's range give none.
std::optional<int64_t> parse_i64(std::string_view text);
std::optional<int32_t> parse_i32(std::string_view text);

// True for the code points with the Unicode White_Space property.
bool is_unicode_space(char32_t c);

// The text without Unicode white space at either end (UTF-8).
std::string_view trim_unicode_space(std::string_view text);

// True when `text` holds a code point that is not Unicode white space (invalid UTF-8 counts as
// visible, so a malformed character still shows).
bool has_visible_character(std::string_view text);

// Splits at runs of Unicode white space; leading and trailing space give no empty tokens.
std::vector<std::string_view> split_unicode_space(std::string_view text);

}  // namespace qp
