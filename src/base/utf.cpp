#include "base/utf.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qp {
namespace {

// Widens the leading run of ASCII bytes into UTF-16 units; returns the run's length.
size_t ascii_run_to_utf16(const uint8_t* s, size_t n, char16_t* o) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // Two blocks a round while both are ASCII, then one.
  for (; i + 32 <= n; i += 32) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
    if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_unpacklo_epi8(a, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 8), _mm_unpackhi_epi8(a, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 16), _mm_unpacklo_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 24), _mm_unpackhi_epi8(b, zero));
  }
  for (; i + 16 <= n; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (_mm_movemask_epi8(bytes) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 8), _mm_unpackhi_epi8(bytes, zero));
  }
#endif
  for (; i < n && s[i] < 0x80; ++i) o[i] = s[i];
  return i;
}

// Length of the well-formed sequence starting at s[i], or 0 when it is ill-formed.
size_t sequence_length(const uint8_t* s, size_t i, size_t n) {
  const uint8_t b0 = s[i];
  if (b0 < 0x80) return 1;
  auto cont = [&](size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const uint8_t b1 = s[i + 1];
    if (b0 == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const uint8_t b1 = s[i + 1];
    if (b0 == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Length of the maximal ill-formed subpart at s[i] (one replacement character each).
size_t ill_formed_length(const uint8_t* s, size_t i, size_t n) {
  const uint8_t b0 = s[i];
  uint8_t lo = 0x80, hi = 0xBF;
  size_t need = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t k = 1;
  if (i + k < n && s[i + k] >= lo && s[i + k] <= hi) {
    ++k;
    while (k <= need && i + k < n && (s[i + k] & 0xC0) == 0x80) ++k;
  }
  return k;
}

// The index of the first byte with its high bit set in eight bytes read as a word, or 8.
size_t first_high_byte(uint64_t word) {
  const uint64_t high = word & 0x8080808080808080ULL;
  if (high == 0) return 8;
  if constexpr (std::endian::native == std::endian::little) return static_cast<size_t>(std::countr_zero(high)) / 8;
  return static_cast<size_t>(std::countl_zero(high)) / 8;
}

// Length of the leading run of ASCII bytes.
size_t ascii_run(const uint8_t* s, size_t n) {
  size_t i = 0;
  // A short run (text mixing scripts) ends within its first word.
  while (i + 8 <= n) {
    uint64_t word;
    std::memcpy(&word, s + i, 8);
    if (const size_t k = first_high_byte(word); k < 8) return i + k;
    i += 8;
#if defined(__SSE2__)
    // A long one goes 32 bytes a round.
    for (; i + 32 <= n; i += 32) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
      if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
    }
#endif
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

}  // namespace

bool utf8_valid(const char* data, size_t size) {
  uint64_t length = 0;
  return utf8_valid_utf16_length(std::string_view(data, size), length);
}

bool utf8_valid_utf16_length(std::string_view utf8, uint64_t& length) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const size_t size = utf8.size();
  // Every byte is a unit but the continuation bytes of a sequence, and a four-byte sequence
  // makes two units: the length is the byte count less what the sequences save.
  uint64_t saved = 0;
  size_t i = 0;
  while (i < size) {
    if (s[i] < 0x80) {
      i += ascii_run(s + i, size - i);
      continue;
    }
    const size_t len = sequence_length(s, i, size);
    if (len == 0) return false;
    i += len;
    saved += len == 4 ? 2 : len - 1;
  }
  length = size - saved;
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

size_t utf16_ascii_run(std::u16string_view in, char* out) {
  const char16_t* s = in.data();
  const size_t n = in.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  // Thirty-two units a round while they last, then sixteen.
  for (; i + 32 <= n; i += 32) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 24));
    __m128i over = _mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), high);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(over, zero)) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), _mm_packus_epi16(c, d));
  }
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
    __m128i over = _mm_and_si128(_mm_or_si128(a, b), high);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(over, zero)) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
#endif
  for (; i < n && s[i] < 0x80; ++i) out[i] = static_cast<char>(s[i]);
  return i;
}

bool utf8_to_utf16(std::string_view in, char16_t* o, size_t& written) {
  const auto* s = reinterpret_cast<const uint8_t*>(in.data());
  const size_t n = in.size();
  size_t w = 0;
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII, the common case, go a block at a time.
    if (s[i] < 0x80) {
      const size_t run = ascii_run_to_utf16(s + i, n - i, o + w);
      i += run;
      w += run;
      continue;
    }
    const size_t len = sequence_length(s, i, n);
    if (len == 0) return false;
    char32_t cp = s[i] & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      o[w++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      o[w++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      o[w++] = static_cast<char16_t>(cp);
    }
  }
  written = w;
  return true;
}

bool utf8_to_utf16(std::string_view in, std::u16string& out) {
  // Every byte gives at most one unit (a four-byte sequence gives two), so the units are
  // written straight into a buffer of the byte count and the buffer is cut to what was written.
  out.resize(in.size());
  size_t written = 0;
  if (!utf8_to_utf16(in, out.data(), written)) {
    out.clear();
    return false;
  }
  out.resize(written);
  return true;
}

void utf16_to_utf8(std::u16string_view in, std::string& out) {
  const size_t start = out.size();
  // One byte per unit while the units are ASCII (the common case); at the first other unit, room
  // for three bytes per unit left (a surrogate pair's four bytes come from two units).
  out.resize(start + in.size());
  char* o = out.data() + start;
  size_t w = 0;
  bool wide = false;
  for (size_t i = 0; i < in.size(); ++i) {
    // Runs of ASCII go a block at a time.
    const size_t run = utf16_ascii_run(in.substr(i), o + w);
    i += run;
    w += run;
    if (i == in.size()) break;
    if (!wide) {
      wide = true;
      out.resize(start + w + 3 * (in.size() - i));
      o = out.data() + start;
    }
    char32_t c = in[i];
    if (c < 0x80) {
      o[w++] = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      o[w++] = static_cast<char>(0xC0 | (c >> 6));
      o[w++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      o[w++] = static_cast<char>(0xE0 | (c >> 12));
      o[w++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      o[w++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      o[w++] = static_cast<char>(0xF0 | (c >> 18));
      o[w++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      o[w++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      o[w++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(start + w);
}

std::string utf16_to_utf8(std::u16string_view in) {
  std::string out;
  utf16_to_utf8(in, out);
  return out;
}

uint64_t utf16_length(std::string_view utf8) {
  uint64_t n = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Blocks of sixteen bytes, whatever they hold: each byte but a continuation byte (0x80-0xBF,
  // below -64 as a signed byte) starts a unit, and a lead byte of four (0xF0 and above, -16 to
  // -1 signed) starts a second one. ASCII goes four blocks a round.
  const auto* s = reinterpret_cast<const __m128i*>(utf8.data());
  const __m128i below_lead = _mm_set1_epi8(-64);
  const __m128i below_four = _mm_set1_epi8(-17);
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  auto units = [&](__m128i bytes) -> uint64_t {
    // Per byte 1, less one for a continuation byte, plus one for a lead byte of four (each
    // comparison gives -1 where it holds); then summed eight bytes at a time.
    const __m128i continuation = _mm_cmplt_epi8(bytes, below_lead);
    const __m128i four = _mm_and_si128(_mm_cmpgt_epi8(bytes, below_four), _mm_cmplt_epi8(bytes, zero));
    const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(_mm_add_epi8(one, continuation), four), zero);
    return static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  };
  for (; i + 64 <= utf8.size(); i += 64, s += 4) {
    const __m128i a = _mm_loadu_si128(s);
    const __m128i b = _mm_loadu_si128(s + 1);
    const __m128i c = _mm_loadu_si128(s + 2);
    const __m128i d = _mm_loadu_si128(s + 3);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
      n += 64;
      continue;
    }
    n += units(a) + units(b) + units(c) + units(d);
  }
  for (; i + 16 <= utf8.size(); i += 16, ++s) n += units(_mm_loadu_si128(s));
#endif
  // Eight bytes at a time while they are ASCII, one unit each.
  for (; i + 8 <= utf8.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, utf8.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
    n += 8;
  }
  for (; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    n += static_cast<uint64_t>((c & 0xC0) != 0x80) + static_cast<uint64_t>(c >= 0xF0);
  }
  return n;
}

std::string utf8_lossy(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    const size_t len = sequence_length(s, i, n);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += ill_formed_length(s, i, n);
      continue;
    }
    out.append(bytes.substr(i, len));
    i += len;
  }
  return out;
}

uint32_t utf8_next_lossy(std::string_view s, size_t& i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + len > s.size()) len = 1;
  uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  i += len;
  return cp;
}

std::vector<uint32_t> utf8_code_points(std::string_view s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) out.push_back(utf8_next_lossy(s, i));
  return out;
}

void utf8_advance_to_unit(std::string_view utf8, size_t& byte, uint64_t& unit, uint64_t target) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  while (unit < target && byte < utf8.size()) {
    // ASCII eight bytes at a time, one unit each.
    if (target - unit >= 8 && byte + 8 <= utf8.size()) {
      uint64_t word;
      std::memcpy(&word, s + byte, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        unit += 8;
        byte += 8;
        continue;
      }
    }
    const unsigned char lead = s[byte];
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    byte += length;
    unit += length == 4 ? 2 : 1;
  }
}

}  // namespace qp
