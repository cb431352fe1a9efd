// UTF-8 <-> UTF-16 as the update format needs them: strings travel as UTF-8 with their byte
// length, while clocks and offsets count UTF-16 code units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qp::crdt {

// Strict UTF-8 to UTF-16; false on malformed input (overlong forms, surrogates, > U+10FFFF).
bool utf8_to_utf16(std::string_view in, std::u16string& out);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD, as a TextEncoder writes it.
void utf16_to_utf8(std::u16string_view in, std::string& out);
std::string utf16_to_utf8(std::u16string_view in);
// Whether the bytes are well-formed UTF-8.
bool utf8_valid(std::string_view in);
// The UTF-16 length of well-formed UTF-8.
uint64_t utf16_length(std::string_view utf8);

}  // namespace qp::crdt
