// The font store: one per deck, the registry of the faces the host handed in for text layout.
// Nothing is built in. Faces are only ever added, in registration order, and a FontId is a
// face's position. The store also holds the family map that matching reads, the default match
// and family fixed by the first registration, and the caches that every layout of the deck
// shares: the shaping cache, one glyph cache per face, and the text layout cache.
//
// Registration needs the deck exclusively (the caller guarantees it), so the face list and the
// family map have no lock. Renders may use one store from several threads at once: the shaping
// cache and each face's glyph cache and font reader take their own lock for one lookup or insert.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "text/builtin_metrics.h"
#include "text/font_error.h"
#include "text/ft_face.h"
#include "text/shaping_cache.h"
#include "text/text_layout_cache.h"

typedef struct hb_font_t hb_font_t;

namespace qp::text {

// The result of a character lookup: the glyph (0 counts as not found) and its advance width in
// font units, each absent when the face gives none.
struct GlyphInfo {
  std::optional<uint16_t> glyph;
  std::optional<float> advance;
  bool operator==(const GlyphInfo&) const = default;
};

// A registered face with what registration read from it. It owns its bytes; the font reader
// and the shaping face refer to them.
class RegisteredFace {
 public:
  RegisteredFace(std::vector<uint8_t> bytes, std::unique_ptr<FtFace> reader);
  ~RegisteredFace();
  RegisteredFace(const RegisteredFace&) = delete;
  RegisteredFace& operator=(const RegisteredFace&) = delete;

  uint16_t units_per_em = 0;      // head, offset 18
  int16_t ascender = 0;           // hhea, offsets 4, 6 and 8, font units
  int16_t descender = 0;
  int16_t line_gap = 0;
  uint32_t code_page_ranges = 0;  // OS/2 ulCodePageRange1; 0 for version 0 or a short table

  // Bits 17 to 20 of the code page ranges: Japanese, simplified Chinese, Korean Wansung and
  // traditional Chinese. Such a face gets extra leading in its vertical metrics.
  bool is_cjk() const { return (code_page_ranges & 0x001E0000u) != 0; }

  // The shaping face, or null when the shaper rejected the bytes.
  hb_font_t* shaping_font() const { return hb_font_; }

  // The font reader and the glyph cache, both for one user at a time under `lock()`.
  std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(mutex_); }
  const FtFace& reader() const { return *reader_; }
  std::unordered_map<uint32_t, GlyphInfo>& glyph_cache() const { return glyph_cache_; }

 private:
  friend class FontStore;
  std::vector<uint8_t> bytes_;
  std::unique_ptr<FtFace> reader_;
  hb_font_t* hb_font_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::unordered_map<uint32_t, GlyphInfo> glyph_cache_;
};

// The face that shapes and draws a family and style, with optional built-in metrics that make
// it measure like the requested family.
struct FontMatch {
  std::string family;      // the registered family name, trimmed, letter case kept
  std::string family_key;  // its key, or the requested key for a match made from another entry
  const BuiltinFontMetrics* advance_override = nullptr;   // cluster widths come from here
  const BuiltinFontMetrics* vertical_override = nullptr;  // line metrics come from here
  FontId font = 0;
  bool operator==(const FontMatch&) const = default;
};

struct FamilyMapKey {
  std::string key;
  bool bold = false;
  bool italic = false;
  auto operator<=>(const FamilyMapKey&) const = default;
};

struct FontSubstitution {
  std::string requested_family;  // as requested, trimmed
  std::string family_used;       // the family of the match that serves it
  std::string context;
  bool operator==(const FontSubstitution&) const = default;
};

// Collects the families a render asked for and did not find, once per family key.
struct FontSubstitutionLog {
  std::string context;
  std::vector<FontSubstitution> substitutions;
  std::set<std::string> reported_keys;
};

class FontStore {
 public:
  // `identity` is the deck's number among the decks this process opened; the glyph-outline
  // cache binds to it.
  explicit FontStore(uint64_t identity);
  ~FontStore();
  FontStore(const FontStore&) = delete;
  FontStore& operator=(const FontStore&) = delete;

  // Adds a face under a family and style and returns its FontId. The size and count limits are
  // checked before the bytes are touched; on failure the store is unchanged. Every success
  // empties the text layout cache.
  Result<FontId, RegisterError> register_font(std::string_view family, std::span<const uint8_t> data, bool bold,
                                              bool italic);

  // The face of a FontId, or null when this store never issued it.
  const RegisteredFace* face(FontId id) const;
  size_t face_count() const { return faces_.size(); }

  // A character's glyph and advance in a face, through the face's glyph cache.
  Result<GlyphInfo, FontStoreError> glyph_for_char(FontId id, uint32_t code_point) const;

  // Shapes UTF-8 text in a face at a size, through the shaping cache. Distances come out in the
  // unit of `size`.
  Result<std::vector<ShapedGlyph>, FontStoreError> shape(FontId id, std::string_view text,
                                                         std::span<const Feature> features, float size) const;

  // The face that serves a family and style, with the overrides that make it measure like the
  // requested family; none only when nothing is registered. Families served by another
  // family's face are recorded in the log, once per key.
  std::optional<FontMatch> match_font(std::string_view family, bool bold, bool italic,
                                      FontSubstitutionLog& log) const;

  uint64_t identity() const { return identity_; }
  uint64_t registration_count() const { return registration_count_; }
  const std::map<FamilyMapKey, FontMatch>& family_map() const { return family_map_; }
  const std::optional<FontMatch>& default_match() const { return default_match_; }
  const std::optional<std::string>& default_family() const { return default_family_; }
  GuardedTextLayoutCache& layout_cache() const { return layout_cache_; }

  // Copies of the shaping cache's generation sizes, for tests and diagnostics.
  struct ShapingCacheCounts {
    size_t current_entries = 0;
    size_t previous_entries = 0;
  };
  ShapingCacheCounts shaping_cache_counts() const;
  // Whether the key is in the current or the previous generation (for tests).
  bool shaping_cache_holds(const ShapingKey& key, bool previous) const;

 private:
  uint64_t identity_;
  std::vector<std::unique_ptr<RegisteredFace>> faces_;
  std::map<FamilyMapKey, FontMatch> family_map_;
  std::optional<FontMatch> default_match_;
  std::optional<std::string> default_family_;
  uint64_t registration_count_ = 0;
  mutable std::mutex shaping_mutex_;
  mutable ShapingCache shaping_cache_;
  mutable GuardedTextLayoutCache layout_cache_;
};

// Whether a face's advances agree with a built-in record: every sample character the record
// has must map to a glyph whose advance, in ems, is within 0.002 of the record's. A face with
// no units per em, or a FontId that names no face, agrees.
bool builtin_advances_agree(const FontStore& store, FontId id, const BuiltinFontMetrics& metrics);

// Whether a face's hhea ascender, descender and line gap agree with a record within 0.002 em.
// A face with no units per em, or no face at all, agrees.
bool vertical_metrics_agree(const RegisteredFace* face, const BuiltinFontMetrics& metrics);

// A match for a family-map entry that serves a requested key and style: the entry's face, with
// the overrides of the built-in record for the requested family and style.
FontMatch match_with_builtin_overrides(const FontStore& store, const FontMatch& entry, std::string_view key,
                                       bool bold, bool italic);

}  // namespace qp::text
