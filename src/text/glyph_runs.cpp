/*
 * Joins the shaped segments of a line into glyph runs and gives their glyphs absolute positions.
 * One pen moves through the segments in order, and a segment either extends the last run or opens
 * a new one, depending on style, adjacency and direction class. That class comes from the
 * segment's first character that is not neutral.
 */
#include "text/glyph_runs.h"

#include <unicode/uchar.h>

#include "base/utf.h"

namespace qp::text {

// The right-to-left ranges are tested before any numeric property, so an Arabic-Indic digit such
// as U+0660 is right-to-left, while ASCII digits are left-to-right.
uint8_t char_direction_class(uint32_t c) {
  if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
      (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF)) {
    return kDirRtl;
  }
  if (c < 0x80) return ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) ? kDirLtr : kDirNeutral;
  if (c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return kDirLtr;
  if (c >= 0xB2 && u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE) return kDirLtr;
  return kDirNeutral;
}

uint8_t text_direction_class(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // The call moves i past the character it decodes; the loop has no other step.
    const uint8_t d = char_direction_class(utf8_next_lossy(text, i));
    if (d != kDirNeutral) return d;
  }
  return kDirNeutral;
}

std::vector<GlyphRun> build_line_glyph_runs(std::span<const ShapedSegment> segments, std::span<const float> advances,
                                            float x, float baseline, float font_scale) {
  std::vector<GlyphRun> runs;
  float pen = x;
  uint8_t current_class = kDirNeutral;
  float last_share = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    const ShapedSegment& seg = segments[i];
    // A newline adds no text or advance, but i still counts it, which keeps advances[i] matched to
    // segments[i].
    if (seg.text == "\n") continue;
    const RunStyle& st = seg.style;
    const float shift = st.baseline_shift_px * font_scale;
    const float size_px = scaled_point_size(st.size_pt, font_scale) * 96.0f / 72.0f;
    const uint8_t c = text_direction_class(seg.text);
    GlyphRun* run = runs.empty() ? nullptr : &runs.back();
    // A neutral segment fits either direction: a space after Latin text joins that run, and a run
    // of neutrals takes the class of the first directional segment that joins it. A gap in source
    // positions splits runs even when the styles match.
    const bool joins = run && (c == kDirNeutral || current_class == kDirNeutral || c == current_class) &&
                       run->end == seg.start && run->font_id == st.font.font &&
                       run->letter_spacing_px == seg.letter_spacing_share && run->baseline_offset_px == shift &&
                       run->font_family == st.font_family && run->font_size_px == size_px && run->bold == st.bold &&
                       run->italic == st.italic && run->underline == st.underline && run->color == st.color;
    if (joins) {
      if (current_class == kDirNeutral) current_class = c;
    } else {
      // The closing run's width drops the spacing share of its last segment, but the pen keeps it,
      // so the next run's x is unaffected.
      if (run) run->width -= last_share;
      GlyphRun fresh;
      fresh.font_family = st.font_family;
      fresh.color = st.color;
      fresh.start = fresh.end = seg.start;
      fresh.x = pen;
      fresh.font_id = st.font.font;
      fresh.font_size_px = size_px;
      fresh.letter_spacing_px = seg.letter_spacing_share;
      fresh.baseline_offset_px = shift;
      fresh.bold = st.bold;
      fresh.italic = st.italic;
      fresh.underline = st.underline;
      runs.push_back(std::move(fresh));
      run = &runs.back();
      current_class = c;
    }
    run->text += seg.text;
    run->end = seg.end;
    for (const PositionedGlyph& g : seg.glyphs) {
      run->glyphs.push_back({g.glyph, g.cluster, g.x + pen, g.x_advance, g.x_offset, g.y_offset + baseline - shift});
    }
    const float a = i < advances.size() ? advances[i] : seg.advance;
    run->width += a;
    pen += a;
    last_share = seg.letter_spacing_share;
  }
  if (!runs.empty()) runs.back().width -= last_share;
  return runs;
}

}  // namespace qp::text
