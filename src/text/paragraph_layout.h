// Paragraph layout: the resolved paragraphs of one text body become positioned lines of glyph
// runs inside a content box, in pixels. Lines are fitted greedily at the break opportunities,
// then justified, measured, aligned, given caret stops and glyph runs, reordered for
// right-to-left paragraphs, and the first line of a paragraph gets its bullet.
#pragma once

#include "base/result.h"
#include "text/layout_types.h"
#include "text/vertical_metrics.h"

namespace qp::text {

// Ascent, descent and gap in px of a run style at its metrics size under the font scale.
Result<VerticalMetrics, LayoutError> run_vertical_metrics(const FontStore& store, const RunStyle& style,
                                                          float font_scale);

// Lays the body out without the cache.
Result<LaidOutText, LayoutError> layout_paragraphs(const FontStore& store, const LayoutBody& body,
                                                   const LayoutBox& box, bool stacked, bool wrap, float font_scale);

// Lays the body out through the store's layout cache: a hit returns a copy of the stored lines,
// a miss lays out and offers the result. Failures store nothing.
Result<LaidOutText, LayoutError> layout_paragraph_cached(const FontStore& store, const LayoutBody& body,
                                                         const LayoutBox& box, bool stacked, bool wrap,
                                                         float font_scale);

}  // namespace qp::text
