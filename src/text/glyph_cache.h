// The deck's glyph-outline cache and glyph drawing for the painter. Outlines are read once per
// (face, glyph) in font units and scaled when drawn, so one outline serves every size. The
// cache binds to the first store it reads from and refuses any other; it keeps at most 8192
// outlines, dropping the oldest first. It has no lock of its own: the deck's glyph-cache lock,
// held by the painter for a whole slide, guards it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "text/font_store.h"
#include "text/glyph_path.h"

namespace qp::text {

struct LabelRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};

class GlyphCache {
 public:
  struct Entry {
    std::shared_ptr<const GlyphPath> outline;  // font units, y up; empty for a blank glyph
    float units_per_em = 0;
  };

  // Draws one glyph at `size` pixels with its origin at (x, y) on the baseline, in the
  // painter's coordinates before `transform`.
  Status<std::string> draw_glyph(PathSink& target, const FontStore& store, FontId font, uint32_t glyph, float size,
                                 float x, float y, const Transform2D& transform);

  // Draws a short label at 12 pixels, centred in the rectangle horizontally and on the middle
  // of its ascent and descent vertically.
  Status<std::string> draw_label(PathSink& target, const FontStore& store, FontId font, std::string_view text,
                                 const LabelRect& rect, const Transform2D& transform);

  std::optional<uint64_t> bound_store() const { return bound_store_; }
  size_t size() const { return entries_.size(); }
  bool contains(FontId font, uint32_t glyph) const { return entries_.count({font, glyph}) != 0; }

 private:
  std::optional<uint64_t> bound_store_;
  std::map<std::pair<FontId, uint32_t>, Entry> entries_;
  std::deque<std::pair<FontId, uint32_t>> order_;
};

}  // namespace qp::text
