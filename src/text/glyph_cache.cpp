/*
 * Draws single glyphs and centred one-line labels as filled paths. A label is shaped by the font
 * store, and each resulting glyph then goes through the same drawing call as a single one.
 * Outlines are cached in font units under font and glyph id, while size, position and transform
 * are applied at each draw, so one entry serves them all. The first outline read successfully ties
 * the cache to its store.
 */
#include "text/glyph_cache.h"

#include "text/limits.h"

namespace qp::text {

namespace {

// Shaping, baseline and drawing must use the same size, or the advances would not fit the glyphs.
constexpr float kLabelSize = 12.0f;

}  // namespace

Status<std::string> GlyphCache::draw_glyph(PathSink& target, const FontStore& store, FontId font, uint32_t glyph,
                                           float size, float x, float y, const Transform2D& transform) {
  // FontIds are positions in one store's list, so the same key in another store could mean a
  // different face.
  if (bound_store_ && *bound_store_ != store.identity()) {
    return err(std::string("glyph cache is bound to another font store"));
  }
  const std::pair<FontId, uint32_t> key{font, glyph};
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (glyph > kMaxOutlineGlyphId) {
      return err("glyph id " + std::to_string(glyph) + " exceeds the font outline range");
    }
    const RegisteredFace* face = store.face(font);
    if (!face) return err(FontStoreError::no_such_font().message());
    if (face->units_per_em == 0) return err(FontStoreError::no_units_per_em().message());
    // The lambda holds the face's lock just for the read; mapping and filling run without it.
    Result<GlyphPath, FtFace::OutlineFailure> read = [&] {
      auto guard = face->lock();
      return face->reader().outline(glyph);
    }();
    if (!read) {
      if (read.error().out_of_range) return err(FontStoreError::glyph_out_of_range(glyph).message());
      return err(FontStoreError::outline(read.error().detail).message());
    }
    bound_store_ = store.identity();
    Entry entry{std::make_shared<const GlyphPath>(std::move(read.value())),
                static_cast<float>(face->units_per_em)};
    it = entries_.emplace(key, std::move(entry)).first;
    order_.push_back(key);
    // Eviction follows insertion order. A hit does not move its key, so a much-used outline can
    // still be the first to go.
    while (order_.size() > kMaxCachedOutlines) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
    // The new entry is the newest, so the loop above never removes it.
  }
  const Entry& entry = it->second;
  // A glyph without contours, such as a space, succeeds without reaching the target.
  if (entry.outline->empty()) return Unit{};
  const float scale = size / entry.units_per_em;
  GlyphPath mapped;
  mapped.verbs = entry.outline->verbs;
  mapped.points.reserve(entry.outline->points.size());
  for (const PathPoint& p : entry.outline->points) {
    // Font y points up and target y points down, hence the minus. At size 12 with 1000 units per
    // em, point (500, 700) drawn at (10, 20) maps to (16, 11.6) before the transform.
    mapped.points.push_back(transform.map({p.x * scale + x, p.y * -scale + y}));
  }
  target.fill_path(mapped);
  return Unit{};
}

Status<std::string> GlyphCache::draw_label(PathSink& target, const FontStore& store, FontId font,
                                           std::string_view text, const LabelRect& rect,
                                           const Transform2D& transform) {
  auto shaped = store.shape(font, text, {}, kLabelSize);
  if (!shaped) return err(shaped.error().message());
  float total = 0;
  for (const ShapedGlyph& g : *shaped) total += g.x_advance;
  const RegisteredFace* face = store.face(font);
  if (!face) return err(FontStoreError::no_such_font().message());
  if (face->units_per_em == 0) return err(FontStoreError::no_units_per_em().message());
  const float upem = static_cast<float>(face->units_per_em);
  // Centres the span from ascender to descender. With a rectangle from 0 to 20, ascender 800,
  // descender -200 and 1000 units per em, the baseline is 10 + (9.6 - 2.4) / 2 = 13.6, leaving 4
  // above and below.
  const float baseline = (rect.top + (rect.bottom - rect.top) * 0.5f) +
                         (static_cast<float>(face->ascender) * kLabelSize / upem +
                          static_cast<float>(face->descender) * kLabelSize / upem) * 0.5f;
  // Text wider than the rectangle starts left of it and sticks out equally on both sides.
  float pen = rect.left + ((rect.right - rect.left) - total) * 0.5f;
  for (const ShapedGlyph& g : *shaped) {
    auto drawn = draw_glyph(target, store, font, g.glyph, kLabelSize, pen + g.x_offset, baseline + g.y_offset, transform);
    // Glyphs drawn before the failure remain in the target.
    if (!drawn) return drawn;
    pen += g.x_advance;
  }
  return Unit{};
}

}  // namespace qp::text
