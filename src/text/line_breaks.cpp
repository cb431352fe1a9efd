#include "text/line_breaks.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "base/utf.h"

namespace qp::text {

namespace {

// The code point that starts at `at` and its length; a stray byte counts as one character.
std::pair<uint32_t, size_t> decode_at(std::string_view s, size_t at) {
  size_t end = at;
  const uint32_t cp = utf8_next_lossy(s, end);
  return {cp, end - at};
}

// The code point that ends at `at` (at > 0).
uint32_t decode_before(std::string_view s, size_t at) {
  size_t start = at - 1;
  while (start > 0 && at - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  auto [cp, len] = decode_at(s, start);
  return start + len == at ? cp : static_cast<unsigned char>(s[at - 1]);
}

bool no_break_after(uint32_t c) {
  switch (c) {
    case 0x28: case 0x5B: case 0x7B: case 0xA3: case 0xA5: case 0x2018: case 0x201C:
    case 0x3008: case 0x300A: case 0x300C: case 0x300E: case 0x3010: case 0x3014: case 0x3016: case 0x3018:
    case 0x301A: case 0xFF08: case 0xFF3B: case 0xFF5B: case 0xFFE5:
      return true;
    default:
      return false;
  }
}

bool no_break_before(uint32_t c) {
  switch (c) {
    case 0x21: case 0x25: case 0x29: case 0x2C: case 0x2E: case 0x3A: case 0x3B: case 0x3F: case 0x5D: case 0x7D:
    case 0xA2: case 0xB0:
    case 0x2019: case 0x201D: case 0x2020: case 0x2021: case 0x2026: case 0x2030: case 0x2032: case 0x2033:
    case 0x2103:
    // CJK punctuation, closing brackets, iteration marks and the small katakana.
    case 0x3001: case 0x3002: case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011: case 0x3015:
    case 0x3017: case 0x3019: case 0x301B: case 0x309B: case 0x309C: case 0x309D: case 0x309E:
    case 0x30A1: case 0x30A3: case 0x30A5: case 0x30A7: case 0x30A9: case 0x30C3: case 0x30E3: case 0x30E5:
    case 0x30E7: case 0x30EE: case 0x30F5: case 0x30F6: case 0x30FB: case 0x30FC: case 0x30FD: case 0x30FE:
    // Fullwidth closers.
    case 0xFF01: case 0xFF05: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F:
    case 0xFF3D: case 0xFF5D:
      return true;
    default:
      return false;
  }
}

bool is_alphanumeric(uint32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

std::vector<std::pair<uint32_t, bool>> unicode_line_breaks(std::string_view text) {
  std::vector<std::pair<uint32_t, bool>> out;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return out;
  // Building a line iterator loads its rules; one prototype is built per process and cloned,
  // which is much cheaper, and the prototype itself is never used to iterate.
  static const icu::BreakIterator* const prototype = [] {
    UErrorCode s = U_ZERO_ERROR;
    icu::BreakIterator* b = icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), s);
    if (U_FAILURE(s)) {
      delete b;
      return static_cast<icu::BreakIterator*>(nullptr);
    }
    return b;
  }();
  std::unique_ptr<icu::BreakIterator> it(prototype ? prototype->clone() : nullptr);
  if (it) {
    it->setText(ut, status);
    if (U_SUCCESS(status)) {
      for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) {
        const int32_t rule = it->getRuleStatus();
        // The end of the text always ends its line.
        out.emplace_back(static_cast<uint32_t>(p), (rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT) ||
                                                       static_cast<size_t>(p) >= text.size());
      }
    }
  }
  utext_close(ut);
  return out;
}

bool line_break_allowed(std::string_view text, size_t position) {
  if (position == 0 || position >= text.size()) return true;
  return !no_break_after(decode_before(text, position)) && !no_break_before(decode_at(text, position).first);
}

BreakMap paragraph_break_map(std::string_view text) {
  BreakMap map;
  for (auto [p, mandatory] : unicode_line_breaks(text)) {
    // A mandatory break (a carriage return, a line or paragraph separator, the end) always ends
    // its line, whatever punctuation follows it.
    if (mandatory || line_break_allowed(text, p)) map.emplace(p, mandatory);
  }
  // A hyphen between an alphanumeric character and a digit ("A-1") may end a line.
  uint32_t prev = 0;
  for (size_t i = 0; i < text.size();) {
    auto [c, len] = decode_at(text, i);
    if ((c == 0x2D || c == 0x2010) && i > 0 && is_alphanumeric(prev) && i + len < text.size() &&
        text[i + len] >= '0' && text[i + len] <= '9') {
      map.emplace(static_cast<uint32_t>(i + len), false);  // keeps an opportunity already there
    }
    prev = c;
    i += len;
  }
  return map;
}

Result<std::vector<ShapedSegment>, std::string> shape_paragraph_segments(const FontStore& store,
                                                                         std::span<const LayoutRun> runs,
                                                                         float font_scale) {
  std::vector<ShapedSegment> out;
  if (runs.empty()) return out;
  std::string joined;
  for (const LayoutRun& r : runs) joined += r.text;
  const BreakMap breaks = paragraph_break_map(joined);

  uint32_t joined_offset = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    const LayoutRun& run = runs[r];
    const std::string_view text = run.text;
    const size_t first_segment = out.size();
    uint32_t cut = 0;
    uint64_t utf16 = run.utf16_start;
    uint32_t counted = 0;
    auto shape_piece = [&](uint32_t end) -> Status<std::string> {
      if (end == cut) return Unit{};
      RunPiece piece{text, &run.style, run.utf16_start, cut, end - cut, joined_offset, r};
      return shape_run_segments(store, piece, breaks, font_scale, out);
    };
    for (uint32_t i = 0; i < text.size(); ++i) {
      const char ch = text[i];
      if (ch != '\t' && ch != '\n') continue;
      if (auto s = shape_piece(i); !s) return err(s.error());
      utf16 += utf16_length(text.substr(counted, i - counted));
      counted = i + 1;
      ShapedSegment seg;
      seg.text = std::string(1, ch);
      seg.style = run.style;
      seg.run_index = r;
      seg.start = static_cast<uint32_t>(utf16);
      seg.end = static_cast<uint32_t>(utf16 + 1);
      utf16 += 1;
      seg.break_after = true;
      seg.mandatory = ch == '\n';
      seg.tab = ch == '\t';
      out.push_back(std::move(seg));
      cut = i + 1;
    }
    if (auto s = shape_piece(static_cast<uint32_t>(text.size())); !s) return err(s.error());
    // Positions stay inside the run's source range even when capitals lengthened the text.
    if (run.utf16_end) {
      const uint32_t end = std::max(*run.utf16_end, run.utf16_start);
      for (size_t k = first_segment; k < out.size(); ++k) {
        ShapedSegment& seg = out[k];
        seg.start = std::clamp(seg.start, run.utf16_start, end);
        seg.end = std::clamp(seg.end, seg.start, end);
        for (PositionedGlyph& g : seg.glyphs) g.cluster = seg.start;
      }
    }
    joined_offset += static_cast<uint32_t>(text.size());
  }
  return out;
}

}  // namespace qp::text
