// Line-break opportunities of a paragraph and its shaped segments. Unicode line breaking runs
// over the paragraph's joined text; a filter then refuses allowed breaks next to opening and
// closing punctuation, and a hyphen between an alphanumeric character and a digit gains one.
// Runs are then cut at tabs and line feeds and their pieces shaped into one segment per cluster.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "text/layout_types.h"

namespace qp::text {

// Unicode line breaking alone: (byte position, mandatory) in increasing order, the end of the
// text included as a mandatory break.
std::vector<std::pair<uint32_t, bool>> unicode_line_breaks(std::string_view text);

// Whether a break that Unicode line breaking reports at byte `position` of `text` (a character
// boundary) may stay: never after an opener such as "(" or "£", never before a closer such as
// ")", "!" or the small katakana. The start and the end of the text always may.
bool line_break_allowed(std::string_view text, size_t position);

// The break map of a joined paragraph text. Mandatory breaks (line separators, the end of the
// text) always enter it; allowed ones only when `line_break_allowed` keeps them.
BreakMap paragraph_break_map(std::string_view text);

// The segments of a paragraph's runs in text order: one per shaped cluster, one per tab and
// one per line feed. Fails with the text of the first shaping error.
Result<std::vector<ShapedSegment>, std::string> shape_paragraph_segments(const FontStore& store,
                                                                         std::span<const LayoutRun> runs,
                                                                         float font_scale);

}  // namespace qp::text
