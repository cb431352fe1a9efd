// Decoding of ZIP entry names into UTF-8 text. An entry whose language-encoding flag (general
// purpose bit 11) is set stores UTF-8; any other stores code page 437, the original IBM PC set.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qp::opc {

// The name as text. With `utf8_flag`, the bytes are taken as UTF-8 and each ill-formed sequence
// (each maximal subpart) becomes U+FFFD, so the result is always valid UTF-8. Without it, bytes
// below 0x80 are ASCII and the others map through code page 437.
std::string decode_entry_name(std::span<const uint8_t> raw, bool utf8_flag);

}  // namespace qp::opc
