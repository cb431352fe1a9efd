/*
 * Registers font faces and serves character lookups and text shaping from them. Registration
 * copies the bytes, opens them with FreeType, reads metrics from three tables and builds a
 * HarfBuzz font over the same copy; only then does it append the face and update the family map,
 * so a refused font leaves no trace. The FontId it returns indexes the face list, through which
 * lookups and shaping reach their face. Character lookups go through a cache under the face's
 * lock, and shaping of short texts through one under the shaping mutex.
 */
#include "text/font_store.h"

#include <hb.h>

#include <cstring>

#include "text/family_key.h"
#include "text/limits.h"

namespace qp::text {

namespace {

// Reads big-endian, so bytes 0x03 0xE8 give 1000. The index is not checked: the caller must know
// that at + 1 lies inside the table.
uint16_t be_u16(const std::vector<uint8_t>& t, size_t at) { return uint16_t((t[at] << 8) | t[at + 1]); }
int16_t be_i16(const std::vector<uint8_t>& t, size_t at) { return static_cast<int16_t>(be_u16(t, at)); }
uint32_t be_u32(const std::vector<uint8_t>& t, size_t at) {
  return (uint32_t(t[at]) << 24) | (uint32_t(t[at + 1]) << 16) | (uint32_t(t[at + 2]) << 8) | uint32_t(t[at + 3]);
}

RegisterError font_failure(std::string text) { return {RegisterError::Kind::Font, std::move(text)}; }

// Builds the shaper's face over the face's own bytes; null when the shaper finds no glyphs in
// them. Positions come out in font units of `units_per_em`, whatever the shaper reads from head.
hb_font_t* make_shaping_font(const std::vector<uint8_t>& bytes, uint16_t units_per_em) {
  // HarfBuzz takes the length as an unsigned int, and the cast below would cut a larger size
  // short.
  if (bytes.size() > static_cast<size_t>(UINT32_MAX)) return nullptr;
  // The blob refers to the bytes without copying them, so the vector must outlive the returned
  // font.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  // HarfBuzz hands back an empty face, not null, for bytes it cannot read, so the glyph count is
  // the test.
  if (hb_face_get_glyph_count(face) == 0) {
    hb_face_destroy(face);
    return nullptr;
  }
  hb_font_t* font = hb_font_create(face);
  // The font holds its own reference to the face, as the face does to the blob, so dropping the
  // local ones frees nothing still in use.
  hb_face_destroy(face);
  if (units_per_em > 0) hb_font_set_scale(font, units_per_em, units_per_em);
  // shape() uses this font without taking the face's lock, so it must not change from here on.
  hb_font_make_immutable(font);
  return font;
}

}  // namespace

RegisteredFace::RegisteredFace(std::vector<uint8_t> bytes, std::unique_ptr<FtFace> reader)
    : bytes_(std::move(bytes)), reader_(std::move(reader)) {}

RegisteredFace::~RegisteredFace() {
  // This runs before the members are destroyed, while the bytes the font refers to still exist.
  if (hb_font_) hb_font_destroy(hb_font_);
}

FontStore::FontStore(uint64_t identity) : identity_(identity) {}
FontStore::~FontStore() = default;

Result<FontId, RegisterError> FontStore::register_font(std::string_view family, std::span<const uint8_t> data,
                                                       bool bold, bool italic) {
  if (data.size() > kMaxFontBytes) {
    return err(RegisterError{RegisterError::Kind::ResourceLimit,
                             "font exceeds " + std::to_string(kMaxFontBytes) + " bytes"});
  }
  // The count rises only on success, so refused fonts do not use up the limit.
  if (registration_count_ >= kMaxFontFaces) {
    return err(RegisterError{RegisterError::Kind::ResourceLimit,
                             "more than " + std::to_string(kMaxFontFaces) + " font faces"});
  }
  std::string_view trimmed = trim_family(family);
  if (trimmed.empty()) return err(font_failure("font family is empty"));

  // The face keeps its own copy; the reader and the shaper work on that copy from here on
  // (moving the vector into the face keeps its buffer where it is).
  std::vector<uint8_t> bytes(data.begin(), data.end());
  auto reader = FtFace::open(bytes.data(), bytes.size());
  if (!reader) return err(font_failure(FontStoreError::parse(reader.error()).message()));

  struct Required {
    uint32_t tag;
    const char* name;
    size_t min_length;
  };
  constexpr Required kRequired[] = {
      {sfnt_tag('h', 'e', 'a', 'd'), "head", 54},
      {sfnt_tag('h', 'h', 'e', 'a'), "hhea", 36},
      {sfnt_tag('O', 'S', '/', '2'), "OS/2", 78},
  };
  std::vector<uint8_t> tables[3];
  // The minimum lengths cover the fixed offsets read below without further checks, such as bytes
  // 18 and 19 of head and 8 and 9 of hhea.
  for (size_t i = 0; i < 3; ++i) {
    auto t = (*reader)->table(kRequired[i].tag);
    if (!t || t->size() < kRequired[i].min_length) {
      return err(font_failure(FontStoreError::missing_table(kRequired[i].name).message()));
    }
    tables[i] = std::move(*t);
  }
  const std::vector<uint8_t>& head = tables[0];
  const std::vector<uint8_t>& hhea = tables[1];
  const std::vector<uint8_t>& os2 = tables[2];

  auto face = std::make_unique<RegisteredFace>(std::move(bytes), std::move(reader.value()));
  face->units_per_em = be_u16(head, 18);
  face->ascender = be_i16(hhea, 4);
  face->descender = be_i16(hhea, 6);
  face->line_gap = be_i16(hhea, 8);
  // The field fills bytes 78 to 81, past the 78 bytes required above, hence the separate length
  // check.
  face->code_page_ranges = (be_u16(os2, 0) != 0 && os2.size() >= 82) ? be_u32(os2, 78) : 0;
  face->hb_font_ = make_shaping_font(face->bytes_, face->units_per_em);
  // A face the shaper refuses would fail every later render that reaches it: it is refused here,
  // with the store unchanged.
  if (!face->hb_font_) {
    // The glyph count sits at offset 4 of maxp and only selects the error text. The face is not in
    // the store yet, so its reader needs no lock.
    const auto maxp = face->reader().table(sfnt_tag('m', 'a', 'x', 'p'));
    const bool no_glyphs = maxp && maxp->size() >= 6 && be_u16(*maxp, 4) == 0;
    return err(font_failure(
        FontStoreError::parse(no_glyphs ? "the font has no glyphs (its maxp table counts 0)"
                                        : "the OpenType text shaper rejected the font bytes")
            .message()));
  }

  // The id is the index the face gets from the push below, so it must be taken first.
  const FontId id = static_cast<FontId>(faces_.size());
  faces_.push_back(std::move(face));

  FontMatch match;
  match.family = std::string(trimmed);
  match.family_key = family_key(trimmed);
  match.font = id;
  // The advance check finds the face by its id, so the face must already be in the list. An
  // override is set only where the face disagrees with the record, and advances and vertical
  // metrics are decided separately.
  if (const BuiltinFontMetrics* record = builtin_metrics_lookup(match.family_key, bold, italic)) {
    if (!builtin_advances_agree(*this, id, *record)) match.advance_override = record;
    if (!vertical_metrics_agree(faces_.back().get(), *record)) match.vertical_override = record;
  }
  // Registering the same family and style again replaces the entry. The earlier face stays in the
  // list and its FontId remains valid.
  family_map_[FamilyMapKey{match.family_key, bold, italic}] = match;
  // The defaults are copies taken after the overrides are set, and later registrations leave them
  // alone, even one that replaces this map entry.
  if (!default_match_) default_match_ = match;
  if (!default_family_) default_family_ = match.family_key;
  ++registration_count_;

  {
    std::lock_guard<std::mutex> guard(layout_cache_.mutex);
    if (!layout_cache_.broken) layout_cache_.cache.clear();
  }
  return id;
}

const RegisteredFace* FontStore::face(FontId id) const {
  // The list owns faces through pointers, so a returned face stays where it is when the list
  // grows.
  return id < faces_.size() ? faces_[id].get() : nullptr;
}

Result<GlyphInfo, FontStoreError> FontStore::glyph_for_char(FontId id, uint32_t code_point) const {
  const RegisteredFace* f = face(id);
  if (!f) return err(FontStoreError::no_such_font());
  // One lock covers both the cache and the reader, and is held until the result has been copied
  // out.
  auto guard = f->lock();
  auto& cache = f->glyph_cache();
  if (auto it = cache.find(code_point); it != cache.end()) return it->second;

  const FtFace& reader = f->reader();
  uint32_t glyph = reader.char_index(code_point);
  // A symbol font keeps its characters at U+F000 plus their single-byte code.
  if (glyph == 0 && code_point <= 0xFF && reader.symbol_map()) glyph = reader.char_index(0xF000 + code_point);
  GlyphInfo info;
  if (glyph != 0 && glyph <= 0xFFFF) {
    info.glyph = static_cast<uint16_t>(glyph);
    info.advance = reader.advance(glyph);
  }
  // The whole cache is dropped once it has passed the limit. Characters without a glyph are stored
  // too, as an empty result, so they are not looked up again.
  if (cache.size() > kMaxGlyphCacheEntries) cache.clear();
  cache.emplace(code_point, info);
  return info;
}

Result<std::vector<ShapedGlyph>, FontStoreError> FontStore::shape(FontId id, std::string_view text,
                                                                  std::span<const Feature> features,
                                                                  float size) const {
  std::optional<ShapingKey> key;
  if (text.size() <= kMaxShapingCacheTextBytes) {
    // The key compares the exact bits of the size, so sizes that differ at all are cached apart.
    uint32_t bits;
    std::memcpy(&bits, &size, sizeof bits);
    key = ShapingKey{id, bits, std::string(text), std::vector<Feature>(features.begin(), features.end())};
    // The lock ends with this block, so shaping runs without it, and two threads missing on one
    // key may both shape the text. Hits stay valid after later registrations because a FontId
    // never changes its face.
    std::lock_guard<std::mutex> guard(shaping_mutex_);
    if (auto hit = shaping_cache_.lookup(*key)) return std::move(*hit);
  }

  const RegisteredFace* f = face(id);
  if (!f) return err(FontStoreError::no_such_font());
  hb_font_t* font = f->shaping_font();
  if (!font) return err(FontStoreError::parse("the OpenType text shaper rejected the font bytes"));
  // The scale below divides by this value.
  if (f->units_per_em == 0) return err(FontStoreError::no_units_per_em());
  if (text.size() > static_cast<size_t>(INT32_MAX)) return err(FontStoreError::parse("text is too long to shape"));

  hb_buffer_t* buffer = hb_buffer_create();
  // Each character's cluster value is its UTF-8 byte offset in the text.
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  // Fills in the direction, script and language from the text, which hb_shape needs.
  hb_buffer_guess_segment_properties(buffer);
  std::vector<hb_feature_t> hb_features;
  hb_features.reserve(features.size());
  for (const Feature& ft : features) {
    hb_features.push_back({ft.tag, ft.value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
  }
  hb_shape(font, buffer, hb_features.data(), static_cast<unsigned>(hb_features.size()));

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
  // Positions come in font units, so with 1000 units per em and size 12 an advance of 500 becomes
  // 6.
  const float scale = size / static_cast<float>(f->units_per_em);
  std::vector<ShapedGlyph> glyphs;
  glyphs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    glyphs.push_back({infos[i].codepoint, infos[i].cluster, static_cast<float>(positions[i].x_advance) * scale,
                      static_cast<float>(positions[i].x_offset) * scale,
                      static_cast<float>(positions[i].y_offset) * scale});
  }
  // The info and position arrays belong to the buffer, so it goes only after they have been
  // copied.
  hb_buffer_destroy(buffer);

  if (key) {
    std::lock_guard<std::mutex> guard(shaping_mutex_);
    shaping_cache_.insert(*key, glyphs);
  }
  return glyphs;
}

FontStore::ShapingCacheCounts FontStore::shaping_cache_counts() const {
  std::lock_guard<std::mutex> guard(shaping_mutex_);
  return {shaping_cache_.current().entries.size(), shaping_cache_.previous().entries.size()};
}

bool FontStore::shaping_cache_holds(const ShapingKey& key, bool previous) const {
  std::lock_guard<std::mutex> guard(shaping_mutex_);
  const auto& g = previous ? shaping_cache_.previous() : shaping_cache_.current();
  return g.entries.count(key) != 0;
}

}  // namespace qp::text
