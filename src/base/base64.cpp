#include "base/base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#define QP_BASE64_SSSE3 1
#endif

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

// The two symbols of every 12-bit value, so that a group of three bytes takes two look-ups;
// as 16-bit values in memory order, so that a pair is stored in one write.
constexpr std::array<uint16_t, 4096> make_pair_table() {
  std::array<uint16_t, 4096> t{};
  for (size_t v = 0; v < 4096; ++v) {
    const auto first = static_cast<uint16_t>(static_cast<uint8_t>(kAlphabet[v >> 6]));
    const auto second = static_cast<uint16_t>(static_cast<uint8_t>(kAlphabet[v & 63]));
    t[v] = std::endian::native == std::endian::little ? static_cast<uint16_t>(first | (second << 8))
                                                      : static_cast<uint16_t>((first << 8) | second);
  }
  return t;
}
constexpr std::array<uint16_t, 4096> kPairs = make_pair_table();

// The first six bytes at `p` as the high 48 bits of a big-endian number (eight are read).
inline uint64_t load_six(const uint8_t* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
  return x;
}

inline void store_pair(char* o, uint64_t v) {
  const uint16_t pair = kPairs[v & 4095];
  std::memcpy(o, &pair, 2);
}

#if defined(QP_BASE64_SSSE3)
// Twelve bytes at a time into sixteen symbols where the processor has SSSE3: each three bytes
// are spread over a 32-bit lane, their four 6-bit values moved into the lane's bytes by two
// multiplies, and each value turned into its symbol by adding the offset of its range ("A",
// "a", "0", "+" or "/"), found by one table shuffle. Returns how many bytes it took (a multiple
// of three that leaves at least four unread, as each step reads sixteen).
__attribute__((target("ssse3"))) size_t encode_ssse3(const uint8_t* data, size_t size, char* o) {
  size_t i = 0;
  const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  for (; i + 16 <= size; i += 12) {
    const __m128i in = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), spread);
    const __m128i high = _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
    const __m128i low = _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
    const __m128i values = _mm_or_si128(high, low);
    // 0..25 -> 13, 26..51 -> 0, 52..61 -> 1..10, 62 -> 11, 63 -> 12: the offset's place.
    __m128i place = _mm_subs_epu8(values, _mm_set1_epi8(51));
    place = _mm_or_si128(place, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
    const __m128i symbols = _mm_add_epi8(_mm_shuffle_epi8(offsets, place), values);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), symbols);
    o += 16;
  }
  return i;
}

bool has_ssse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}
#endif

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
#if defined(QP_BASE64_SSSE3)
  if (has_ssse3()) {
    i = encode_ssse3(data, size, o);
    o += i / 3 * 4;
  }
#endif
  // Six bytes at a time while eight can be read: one load, four pair look-ups, four writes.
  for (; i + 8 <= size; i += 6) {
    const uint64_t x = load_six(data + i);
    store_pair(o, x >> 52);
    store_pair(o + 2, x >> 40);
    store_pair(o + 4, x >> 28);
    store_pair(o + 6, x >> 16);
    o += 8;
  }
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    store_pair(o, v >> 12);
    store_pair(o + 2, v);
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
  // First complete the group begun by the bytes left over last time (fewer than three are ever
  // left over; the bound says so to the optimiser too).
  while (carried_ > 0 && carried_ < sizeof carry_ && size > 0) {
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

// How many of the `n` bytes at `s` are alphabet symbols before the first that is not (n when
// all are).
size_t symbol_run(const uint8_t* s, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen at a time: a symbol is a letter (either case: its byte with 0x20 set lies in
  // "a".."z"), a byte of "/".."9" (the slash and the digits) or "+". Each range is tested as a
  // signed comparison after moving its first byte to -128.
  const auto in_range = [](__m128i v, char first, int count) {
    const __m128i moved = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(static_cast<uint8_t>(first) + 128)));
    return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + count)));
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i letter = in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
    const __m128i slash_digit = in_range(v, '/', 11);
    const __m128i plus = _mm_cmpeq_epi8(v, _mm_set1_epi8('+'));
    const unsigned ok = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, slash_digit), plus)));
    if (ok != 0xFFFF) return i + static_cast<size_t>(std::countr_one(ok));
  }
#endif
  while (i < n && kDecode[s[i]] != kInvalid) ++i;
  return i;
}

// The decoder, writing into `out` unless it is null (then the text is only checked, with the
// same verdict and error).
Status<Base64Error> base64_decode_into(std::string_view text, std::vector<uint8_t>* out, size_t known_symbols = 0) {
  using Kind = Base64Error::Kind;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  const size_t rem = n % 4;
  if (rem == 1 && s[n - 1] != '=' && kDecode[s[n - 1]] == kInvalid) {
    return err(symbol_error(Kind::InvalidSymbol, n - 1, s[n - 1]));
  }
  size_t body = n - rem;
  if (rem == 0) body = body >= 4 ? body - 4 : 0;

  // Checking only, the full groups need only their symbols found in the alphabet: the first
  // byte that is not is the one the group-by-group loop below would report.
  if (!out) {
    const size_t known = std::min(known_symbols, body);
    const size_t run = known + symbol_run(s + known, body - known);
    if (run < body) return err(symbol_error(Kind::InvalidSymbol, run, s[run]));
  }
  // Full groups are written straight into the sized buffer; one test per group finds a bad
  // symbol (every valid symbol decodes below 0x80), and only then is it looked for.
  if (out) out->resize(body / 4 * 3);
  uint8_t* o = out ? out->data() : nullptr;
  for (size_t i = 0; o && i < body; i += 4) {
    const uint8_t m0 = kDecode[s[i]], m1 = kDecode[s[i + 1]], m2 = kDecode[s[i + 2]], m3 = kDecode[s[i + 3]];
    if ((m0 | m1 | m2 | m3) & 0x80) {
      for (size_t k = 0; k < 4; ++k)
        if (kDecode[s[i + k]] == kInvalid) return err(symbol_error(Kind::InvalidSymbol, i + k, s[i + k]));
    }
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

Status<Base64Error> base64_check(std::string_view text, size_t known_symbols) {
  return base64_decode_into(text, nullptr, known_symbols);
}

size_t base64_symbol_run(std::string_view text) {
  return symbol_run(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace qp
