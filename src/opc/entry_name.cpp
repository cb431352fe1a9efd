/*
 * Turns the raw bytes of an entry name into UTF-8. The caller's flag picks the path: flagged names
 * are checked as UTF-8 and copied, with malformed parts replaced by U+FFFD, while other names are
 * mapped byte by byte through the code page 437 table. Neither path reports an error.
 */
#include "opc/entry_name.h"

namespace qp::opc {
namespace {

// Code page 437, bytes 0x80 to 0xFF.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Requires cp below 0x10000, since there is no four-byte form. For example, 0xE9 takes the
// two-byte branch and gives C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // Code page 437 and U+FFFD stay inside the Basic Multilingual Plane.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string decode_utf8_lossy(std::span<const uint8_t> s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // The continuation count and the range of the second byte, which excludes overlong forms,
    // surrogates and code points above U+10FFFF.
    int need = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b == 0xE0) {
      // After E0, a second byte below A0 would encode a value under 0x800, which fits in two
      // bytes.
      need = 2, lo = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      need = 2;
    } else if (b == 0xED) {
      // ED A0 would begin the surrogates at U+D800.
      need = 2, hi = 0x9F;
    } else if (b == 0xF0) {
      need = 3, lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
      need = 3;
    } else if (b == 0xF4) {
      need = 3, hi = 0x8F;
    } else {
      // Bytes 80 to C1 and F5 to FF cannot start a sequence, so each becomes its own replacement.
      append_utf8(out, 0xFFFD);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool whole = true;
    for (int k = 0; k < need; ++k, ++j) {
      const uint8_t first = k == 0 ? lo : 0x80;
      const uint8_t last = k == 0 ? hi : 0xBF;
      // Testing j against n first keeps a truncated sequence from reading past the end. On a
      // mismatch j stays on the offending byte, which the outer loop then examines as a new start:
      // E2 82 41 gives one U+FFFD, then "A".
      if (j >= n || s[j] < first || s[j] > last) {
        whole = false;
        break;
      }
    }
    if (whole) {
      out.append(reinterpret_cast<const char*>(s.data() + i), j - i);
    } else {
      append_utf8(out, 0xFFFD);  // the maximal subpart s[i..j) becomes one replacement
    }
    // j is at least i + 1 here, so the loop always advances.
    i = j;
  }
  return out;
}

}  // namespace

std::string decode_entry_name(std::span<const uint8_t> raw, bool utf8_flag) {
  if (utf8_flag) return decode_utf8_lossy(raw);
  std::string out;
  out.reserve(raw.size());
  for (uint8_t b : raw) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      // Only bytes from 0x80 get here, so the index stays within 0 to 127: byte 0x82 reads entry
      // 2, U+00E9.
      append_utf8(out, kCp437High[b - 0x80]);
    }
  }
  return out;
}

}  // namespace qp::opc
