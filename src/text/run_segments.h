// Shaping one piece of a text run for line breaking: the run's size, autofit scale and letter
// spacing applied, ligatures decided, and the result cut into one segment per cluster with its
// width, UTF-16 positions and break flags.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "text/font_store.h"

namespace qp::text {

// The resolved character style of a run, as text layout carries it.
struct RunStyle {
  FontMatch font;                // the face that shapes and draws, with its overrides
  std::string font_family;       // carried into glyph runs
  std::string color;             // "#rrggbb"
  float size_pt = 0;             // size the glyphs are set at
  float metrics_size_pt = 0;     // size for vertical metrics and line height
  float letter_spacing_pt = 0;   // extra space after every cluster
  float baseline_shift_px = 0;   // positive raises the text
  bool bold = false;
  bool italic = false;
  bool underline = false;
  uint8_t caps = 0;              // 0 none, 1 small capitals, 2 all capitals
};

struct PositionedGlyph {
  uint32_t glyph = 0;
  uint32_t cluster = 0;  // the segment's UTF-16 start
  float x = 0;           // pen position within the segment
  float x_advance = 0;
  float x_offset = 0;
  float y_offset = 0;
};

// One shaped cluster (or, from paragraph splitting, one tab or line feed).
struct ShapedSegment {
  std::string text;
  RunStyle style;
  std::vector<PositionedGlyph> glyphs;
  uint64_t run_index = 0;
  uint32_t start = 0;  // UTF-16 position of the first character
  uint32_t end = 0;    // UTF-16 position after the last character
  float advance = 0;   // cluster width plus the letter-spacing share, px
  float letter_spacing_share = 0;
  bool break_after = false;
  bool mandatory = false;
  bool tab = false;
};

// Byte offset in the paragraph's joined text -> whether the break there is mandatory.
using BreakMap = std::unordered_map<uint32_t, bool>;

struct RunPiece {
  std::string_view run_text;    // the whole run's text
  const RunStyle* style;        // the run's style
  uint32_t run_utf16_start;     // UTF-16 position of the run's first character
  uint32_t piece_offset;        // byte offset of the piece in the run's text
  uint32_t piece_length;        // byte length of the piece
  uint32_t run_joined_offset;   // byte offset of the run in the paragraph's joined text
  uint64_t run_index;
};

// Shapes the piece and appends one segment per cluster to `out`. Fails with the display text
// of the shaping error; segments appended before the failure stay.
Status<std::string> shape_run_segments(const FontStore& store, const RunPiece& piece, const BreakMap& breaks,
                                       float font_scale, std::vector<ShapedSegment>& out);

// The size in points that a size takes under an autofit font scale: unchanged at 1 and above,
// else the nearest whole point (halves away from zero), at least 1.
float scaled_point_size(float size_pt, float font_scale);

// The size in pixels that a run of `size_pt` points is shaped at under an autofit font scale.
float run_shaping_size_px(float size_pt, float font_scale);

}  // namespace qp::text
