// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/"), padded with "=" to a multiple
// of four characters, no line breaks. The encoder is canonical; the decoder is strict: it
// refuses anything that the encoder would not have produced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qp {

struct Base64Error {
  enum class Kind : uint8_t {
    InvalidSymbol,      // a byte outside the alphabet, or "=" where padding cannot be
    InvalidLength,      // a last group of one symbol
    InvalidLastSymbol,  // the last symbol carries bits that no encoding sets
    InvalidPadding,     // padding missing or not to a multiple of four
  };
  Kind kind = Kind::InvalidSymbol;
  uint8_t symbol = 0;  // the offending byte (symbol kinds)
  size_t offset = 0;   // its offset in the text, or the symbol count (length kind)

  // "Invalid symbol 45, offset 3.", "Invalid last symbol 66, offset 1.",
  // "Invalid input length: 5", "Invalid padding".
  std::string message() const;
  bool operator==(const Base64Error&) const = default;
};

// Exactly 4 * ceil(n / 3) characters.
size_t base64_encoded_length(size_t n);
std::string base64_encode(const uint8_t* data, size_t size);
inline std::string base64_encode(const std::vector<uint8_t>& bytes) {
  return base64_encode(bytes.data(), bytes.size());
}

Result<std::vector<uint8_t>, Base64Error> base64_decode(std::string_view text);

}  // namespace qp
