// SHA-256 over a byte buffer, written as 64 lower-case hexadecimal digits: the fingerprint that
// ties an opened deck to the exact bytes it was read from.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qp {

std::string sha256_hex(std::span<const uint8_t> bytes);

}  // namespace qp
