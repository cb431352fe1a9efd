#include "base/base64.h"

#include <array>

namespace qp {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> make_decode_table() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = i;
  return t;
}
constexpr std::array<uint8_t, 256> kDecode = make_decode_table();

// The two symbols of every 12-bit value, so that a group of three bytes takes two look-ups.
constexpr std::array<std::array<char, 2>, 4096> make_pair_table() {
  std::array<std::array<char, 2>, 4096> t{};
  for (size_t v = 0; v < 4096; ++v) t[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
  return t;
}
constexpr std::array<std::array<char, 2>, 4096> kPairs = make_pair_table();

Base64Error symbol_error(Base64Error::Kind kind, size_t offset, uint8_t symbol) {
  return Base64Error{kind, symbol, offset};
}

}  // namespace

std::string Base64Error::message() const {
  switch (kind) {
    case Kind::InvalidSymbol:
      return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
    case Kind::InvalidLength:
      return "Invalid input length: " + std::to_string(offset);
    case Kind::InvalidLastSymbol:
      return "Invalid last symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) +
             ".";
    case Kind::InvalidPadding:
      return "Invalid padding";
  }
  return {};
}

size_t base64_encoded_length(size_t n) { return (n + 2) / 3 * 4; }

std::string base64_encode(const uint8_t* data, size_t size) {
  std::string out(base64_encoded_length(size), '\0');
  base64_encode_to(data, size, out.data());
  return out;
}

void base64_encode_to(const uint8_t* data, size_t size, char* o) {
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    const auto& high = kPairs[v >> 12];
    const auto& low = kPairs[v & 4095];
    o[0] = high[0];
    o[1] = high[1];
    o[2] = low[0];
    o[3] = low[1];
    o += 4;
  }
  const size_t rest = size - i;
  if (rest > 0) {
    uint32_t v = uint32_t{data[i]} << 16;
    if (rest == 2) v |= uint32_t{data[i + 1]} << 8;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
}

size_t Base64Encoder::feed(const uint8_t* data, size_t size, char* out) {
  char* o = out;
  // First complete the group begun by the bytes left over last time.
  while (carried_ > 0 && size > 0) {
    carry_[carried_++] = *data++;
    --size;
    if (carried_ == 3) {
      base64_encode_to(carry_, 3, o);
      o += 4;
      carried_ = 0;
    }
  }
  const size_t whole = size / 3 * 3;
  base64_encode_to(data, whole, o);
  o += whole / 3 * 4;
  for (size_t i = whole; i < size; ++i) carry_[carried_++] = data[i];
  return static_cast<size_t>(o - out);
}

size_t Base64Encoder::finish(char* out) {
  if (carried_ == 0) return 0;
  base64_encode_to(carry_, carried_, out);
  carried_ = 0;
  return 4;
}

// The text is checked in the order a streaming decoder meets problems: a stray last byte of a
// text whose length leaves one over, then every full group before the last one (where "=" is
// not allowed), then the last group with its padding and unused low bits.
namespace {

// The decoder, writing into `out` unless it is null (then the text is only checked, with the
// same verdict and error).
Status<Base64Error> base64_decode_into(std::string_view text, std::vector<uint8_t>* out) {
  using Kind = Base64Error::Kind;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  const size_t rem = n % 4;
  if (rem == 1 && s[n - 1] != '=' && kDecode[s[n - 1]] == kInvalid) {
    return err(symbol_error(Kind::InvalidSymbol, n - 1, s[n - 1]));
  }
  size_t body = n - rem;
  if (rem == 0) body = body >= 4 ? body - 4 : 0;

  // Full groups are written straight into the sized buffer; one test per group finds a bad
  // symbol (every valid symbol decodes below 0x80), and only then is it looked for.
  if (out) out->resize(body / 4 * 3);
  uint8_t* o = out ? out->data() : nullptr;
  for (size_t i = 0; i < body; i += 4) {
    const uint8_t m0 = kDecode[s[i]], m1 = kDecode[s[i + 1]], m2 = kDecode[s[i + 2]], m3 = kDecode[s[i + 3]];
    if ((m0 | m1 | m2 | m3) & 0x80) {
      for (size_t k = 0; k < 4; ++k)
        if (kDecode[s[i + k]] == kInvalid) return err(symbol_error(Kind::InvalidSymbol, i + k, s[i + k]));
    }
    if (!o) continue;
    const uint32_t v = (uint32_t{m0} << 18) | (uint32_t{m1} << 12) | (uint32_t{m2} << 6) | m3;
    o[0] = static_cast<uint8_t>(v >> 16);
    o[1] = static_cast<uint8_t>(v >> 8);
    o[2] = static_cast<uint8_t>(v);
    o += 3;
  }

  // The last group: up to four bytes.
  uint8_t morsels[4] = {0, 0, 0, 0};
  size_t count = 0, padding = 0, first_pad = 0;
  uint8_t last_symbol = 0;
  for (size_t k = 0; body + k < n; ++k) {
    const uint8_t b = s[body + k];
    if (b == '=') {
      if (k < 2) return err(symbol_error(Kind::InvalidSymbol, body + k, b));
      if (padding == 0) first_pad = k;
      ++padding;
      continue;
    }
    if (padding > 0) return err(symbol_error(Kind::InvalidSymbol, body + first_pad, '='));
    const uint8_t m = kDecode[b];
    if (m == kInvalid) return err(symbol_error(Kind::InvalidSymbol, body + k, b));
    last_symbol = b;
    morsels[count++] = m;
  }
  if (n > 0 && count < 2) return err(Base64Error{Kind::InvalidLength, 0, body + count});
  if ((padding + count) % 4 != 0) return err(Base64Error{Kind::InvalidPadding, 0, 0});
  if (count == 0) return Unit{};

  const size_t bytes = count * 6 / 8;
  const uint32_t v = (uint32_t{morsels[0]} << 26) | (uint32_t{morsels[1]} << 20) |
                     (uint32_t{morsels[2]} << 14) | (uint32_t{morsels[3]} << 8);
  const uint32_t unused = ~uint32_t{0} >> (bytes * 8);
  if (v & unused) return err(symbol_error(Kind::InvalidLastSymbol, body + count - 1, last_symbol));
  if (out) {
    for (size_t k = 0; k < bytes; ++k) out->push_back(static_cast<uint8_t>(v >> (24 - 8 * k)));
  }
  return Unit{};
}

}  // namespace

Result<std::vector<uint8_t>, Base64Error> base64_decode(std::string_view text) {
  std::vector<uint8_t> out;
  if (auto decoded = base64_decode_into(text, &out); !decoded) return err(decoded.error());
  return out;
}

Status<Base64Error> base64_check(std::string_view text) { return base64_decode_into(text, nullptr); }

}  // namespace qp
