// The records of text layout: what text body layout hands to paragraph layout (`LayoutBody`
// and its paragraphs and runs), what paragraph layout returns (`LaidOutText`: lines of glyph
// runs in absolute slide pixels), and the one error type of every layout step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/run_segments.h"

namespace qp::text {

// Line spacing, space before or space after: a fraction of single spacing, points, or nothing.
struct SpacingRule {
  enum class Kind : uint8_t { None = 0, Percent = 1, Points = 2 };
  Kind kind = Kind::None;
  double value = 0;
  bool operator==(const SpacingRule&) const = default;
};

struct LayoutRun {
  std::string text;
  RunStyle style;
  uint32_t utf16_start = 0;
  // UTF-16 end of the source text this run stands for. Capitals can make `text` longer than its
  // source (ß becomes SS); positions are kept inside [utf16_start, utf16_end] so they never run
  // into the next run. None when the text is the source text.
  std::optional<uint32_t> utf16_end;
};

struct LayoutParagraph {
  SpacingRule line_spacing;
  SpacingRule space_before;
  SpacingRule space_after;
  std::vector<float> tab_stops;  // px from the content box's left edge, strictly increasing
  std::vector<LayoutRun> runs;   // never empty
  std::optional<std::string> bullet_text;
  std::optional<RunStyle> bullet_style;
  uint32_t level = 0;
  float margin_left = 0;
  float margin_right = 0;
  float line_spacing_reduction = 0;
  float indent = 0;
  float default_tab_size = 96;
  bool justify = false;
  bool rtl = false;
  uint8_t alignment = 0;  // 0 left, 1 centre, 2 right, 3 justify
};

struct LayoutBody {
  std::vector<LayoutParagraph> paragraphs;
  bool outer_spacing = false;
};

struct LayoutBox {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

struct CaretStop {
  uint32_t position = 0;
  float x = 0;
  bool operator==(const CaretStop&) const = default;
};

// A stretch of one line drawn with one face, size and set of attributes. Glyph x positions are
// absolute; a glyph's y_offset holds its absolute baseline y.
struct GlyphRun {
  std::string text;
  FontId font_id = 0;
  std::string font_family;
  float font_size_px = 0;
  float letter_spacing_px = 0;
  float baseline_offset_px = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::string color;
  uint32_t start = 0;
  uint32_t end = 0;
  float x = 0;
  float width = 0;
  std::vector<PositionedGlyph> glyphs;
};

struct LaidOutLine {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float baseline = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  std::vector<GlyphRun> runs;
  std::vector<CaretStop> caret_stops;
};

struct LaidOutText {
  std::vector<LaidOutLine> lines;
  float height = 0;
};

// A cache entry: the lines, their estimated memory cost and the used height.
struct CachedLayout {
  std::vector<LaidOutLine> lines;
  uint64_t cost = 0;
  float height = 0;
};

struct LayoutError {
  enum class Kind : uint8_t { NoFont, Font, Limit };
  Kind kind = Kind::NoFont;
  std::string text;

  static LayoutError no_font() { return {Kind::NoFont, {}}; }
  static LayoutError font(std::string t) { return {Kind::Font, std::move(t)}; }
  static LayoutError limit(std::string t) { return {Kind::Limit, std::move(t)}; }
  // The text shown to Python.
  std::string message() const;
  bool operator==(const LayoutError&) const = default;
};

}  // namespace qp::text
