// Small UTF-8 helpers shared by the readers and writers: validation, encoding one code point,
// and a lossy view of bytes for messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qp {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool utf8_valid(const char* data, size_t size);
inline bool utf8_valid(std::string_view s) { return utf8_valid(s.data(), s.size()); }

// Appends the UTF-8 form of a Unicode scalar value (the caller guarantees it is one).
void append_utf8(std::string& out, char32_t c);

// The bytes as text, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace qp
