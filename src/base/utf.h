// UTF-8 and UTF-16 helpers shared by the readers and writers: validation, encoding one code
// point, a lossy view of bytes for messages, and the UTF-8 <-> UTF-16 conversions that text
// offsets need (offsets and collaboration clocks count UTF-16 code units).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool utf8_valid(const char* data, size_t size);
inline bool utf8_valid(std::string_view s) { return utf8_valid(s.data(), s.size()); }

// Appends the UTF-8 form of a Unicode scalar value (the caller guarantees it is one).
void append_utf8(std::string& out, char32_t c);

// The bytes as text, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Strict UTF-8 to UTF-16 (into `out`, replacing its content); false on ill-formed input.
bool utf8_to_utf16(std::string_view in, std::u16string& out);
// The same into `out`, which has room for `in.size()` units (no UTF-8 byte gives more than one
// unit); `written` is the count written. On ill-formed input false, with `out` partly written.
bool utf8_to_utf16(std::string_view in, char16_t* out, size_t& written);

// UTF-16 to UTF-8, appended to `out`; a lone surrogate becomes U+FFFD, as a TextEncoder writes it.
void utf16_to_utf8(std::u16string_view in, std::string& out);
std::string utf16_to_utf8(std::u16string_view in);

// Decodes the code point that starts at byte `i` and moves `i` past it. Lenient: a stray or
// truncated byte decodes as a code point of its own value, so any bytes make progress.
uint32_t utf8_next_lossy(std::string_view s, size_t& i);

// The code points of UTF-8 text, decoded as utf8_next_lossy does.
std::vector<uint32_t> utf8_code_points(std::string_view s);

// Copies the leading run of ASCII units of `in` to `out` as bytes (room for all of `in` is
// needed); returns the run's length.
size_t utf16_ascii_run(std::u16string_view in, char* out);

// The UTF-16 length of well-formed UTF-8.
uint64_t utf16_length(std::string_view utf8);
// Whether the bytes are well-formed UTF-8 (as utf8_valid), and then their UTF-16 length, in one pass.
bool utf8_valid_utf16_length(std::string_view utf8, uint64_t& length);
// Advances `byte` and `unit` (a UTF-16 offset and the byte where it begins) together over
// well-formed UTF-8 until `unit` reaches `target`, at most the text's length in units. Where
// `target` falls between the halves of a surrogate pair, they stop after that character, with
// `unit` one past `target`.
void utf8_advance_to_unit(std::string_view utf8, size_t& byte, uint64_t& unit, uint64_t target);

}  // namespace qp
