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
// Writes the encoding at `out`, which must hold base64_encoded_length(size) characters.
void base64_encode_to(const uint8_t* data, size_t size, char* out);

// Encodes bytes that come in pieces of any size into the same text as one base64_encode call.
class Base64Encoder {
 public:
  // The most characters that `feed` of `n` bytes writes.
  static size_t max_text(size_t n) { return (n + 2) / 3 * 4 + 4; }
  // Writes at `out` the groups that the bytes fed so far complete; returns how many characters.
  size_t feed(const uint8_t* data, size_t size, char* out);
  // Writes the last, padded group (if any bytes are left over); returns 0 or 4.
  size_t finish(char* out);
  // The same, appending to `out` (which grows by at most 8 bytes beyond what it keeps).
  void feed(const uint8_t* data, size_t size, std::string& out) {
    const size_t at = out.size();
    out.resize(at + max_text(size));
    out.resize(at + feed(data, size, out.data() + at));
  }
  void finish(std::string& out) {
    char last[4];
    out.append(last, finish(last));
  }

 private:
  uint8_t carry_[3] = {0, 0, 0};
  size_t carried_ = 0;
};

Result<std::vector<uint8_t>, Base64Error> base64_decode(std::string_view text);
// Whether `text` decodes, with the decoder's error when it does not, without keeping the bytes.
// The first `known_symbols` bytes are known to be alphabet symbols (as base64_symbol_run found
// them) and are not looked at again.
Status<Base64Error> base64_check(std::string_view text, size_t known_symbols = 0);
// How many bytes at the start of `text` are alphabet symbols.
size_t base64_symbol_run(std::string_view text);

}  // namespace qp
