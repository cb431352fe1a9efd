/*
 * Converts text between UTF-8 and UTF-16, and checks or measures UTF-8. The conversion to UTF-16
 * and the validity check both walk their input through one strict decoder and stop when it returns
 * zero, so they accept the same strings. The way back cannot refuse its input: an unpaired
 * surrogate is replaced. The length function decodes nothing and counts on well-formed input.
 */
#include "crdt/utf.h"

namespace qp::crdt {
namespace {

// Decodes one code point at s[i]; returns the byte count or 0 when malformed.
size_t decode_one(std::string_view s, size_t i, uint32_t& cp) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t n;
  uint32_t min;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input is malformed; testing the full length here keeps
  // the loop from reading past the view.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Comparing with min refuses overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte form
  // must reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void put_utf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool utf8_to_utf16(std::string_view in, std::u16string& out) {
  // After a false return, out holds the units decoded before the malformed sequence.
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    uint32_t cp;
    size_t n = decode_one(in, i, cp);
    if (n == 0) return false;
    i += n;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here: the high ten bits, 0x3D, give D83D and the low ten, 0x200,
      // give DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return true;
}

void utf16_to_utf8(std::u16string_view in, std::string& out) {
  // Text already in out is kept and added to, unlike in utf8_to_utf16.
  out.reserve(out.size() + in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    uint32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    put_utf8(c, out);
  }
}

std::string utf16_to_utf8(std::u16string_view in) {
  std::string out;
  utf16_to_utf8(in, out);
  return out;
}

bool utf8_valid(std::string_view in) {
  for (size_t i = 0; i < in.size();) {
    if (static_cast<uint8_t>(in[i]) < 0x80) {
      ++i;
      continue;
    }
    uint32_t cp;
    size_t n = decode_one(in, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

uint64_t utf16_length(std::string_view s) {
  uint64_t n = 0;
  for (unsigned char c : s) {
    // Continuation bytes are skipped and a lead byte from F0 up counts as a surrogate pair: C3 A9
    // F0 9F 98 80 gives 1 + 2 = 3.
    if ((c & 0xC0) != 0x80) n += (c >= 0xF0) ? 2 : 1;
  }
  return n;
}

}  // namespace qp::crdt
