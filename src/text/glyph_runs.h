// Glyph runs of a line: maximal stretches of its segments drawn with one face, size and set of
// attributes, with absolute glyph positions; and the direction class of a text.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "text/layout_types.h"

namespace qp::text {

// 0 left-to-right, 1 right-to-left, 2 neutral.
enum : uint8_t { kDirLtr = 0, kDirRtl = 1, kDirNeutral = 2 };

uint8_t char_direction_class(uint32_t c);
// The class of the first character that is not neutral, or neutral when there is none.
uint8_t text_direction_class(std::string_view text);

// The runs of one line in logical order. `advances` holds the final advance of each segment
// (it may be shorter: a missing entry means the segment's own advance).
std::vector<GlyphRun> build_line_glyph_runs(std::span<const ShapedSegment> segments, std::span<const float> advances,
                                            float x, float baseline, float font_scale);

}  // namespace qp::text
