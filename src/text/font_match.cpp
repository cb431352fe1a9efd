// Font matching and the two agreement tests between a registered face and a built-in record.
#include <cmath>

#include "text/family_key.h"
#include "text/font_store.h"
#include "text/limits.h"

namespace qp::text {

namespace {

// The characters whose advances decide whether a face measures like a built-in family.
constexpr std::string_view kAdvanceSample = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,";

// Both values are fractions of an em; a NaN on either side counts as disagreement.
bool within_tolerance(float face_value, float record_value) {
  float d = std::fabs(face_value - record_value);
  return !std::isnan(d) && d <= kMetricsTolerance;
}

}  // namespace

// An unknown face or one with 0 units per em counts as agreeing, so the caller sets no override
// for it.
bool builtin_advances_agree(const FontStore& store, FontId id, const BuiltinFontMetrics& metrics) {
  const RegisteredFace* f = store.face(id);
  if (!f || f->units_per_em == 0) return true;
  const float upem = static_cast<float>(f->units_per_em);
  for (char c : kAdvanceSample) {
    uint16_t b = builtin_advance(metrics, static_cast<unsigned char>(c)).value_or(0);
    // A character the record lacks, or gives a zero advance, has no say in the result.
    if (b == 0) continue;
    auto info = store.glyph_for_char(id, static_cast<unsigned char>(c));
    if (!info || !info->glyph || !info->advance) return false;
    // Record values are thousandths of an em: 500 gives 0.5, which matches an advance of 1024 in a
    // face of 2048 units.
    if (!within_tolerance(*info->advance / upem, static_cast<float>(b) / 1000.0f)) return false;
  }
  return true;
}

bool vertical_metrics_agree(const RegisteredFace* f, const BuiltinFontMetrics& m) {
  if (!f || f->units_per_em == 0) return true;
  const float upem = static_cast<float>(f->units_per_em);
  return within_tolerance(f->ascender / upem, static_cast<float>(m.ascender) / 1000.0f) &&
         within_tolerance(f->descender / upem, static_cast<float>(m.descender) / 1000.0f) &&
         within_tolerance(f->line_gap / upem, static_cast<float>(m.line_gap) / 1000.0f);
}

// The result keeps the entry's face and family name but carries the requested key; a record is
// attached only for the metrics that disagree with it.
FontMatch match_with_builtin_overrides(const FontStore& store, const FontMatch& entry, std::string_view key,
                                       bool bold, bool italic) {
  FontMatch out;
  out.family = entry.family;
  out.family_key = std::string(key);
  out.font = entry.font;
  if (const BuiltinFontMetrics* record = builtin_metrics_lookup(key, bold, italic)) {
    if (!builtin_advances_agree(store, entry.font, *record)) out.advance_override = record;
    if (!vertical_metrics_agree(store.face(entry.font), *record)) out.vertical_override = record;
  }
  return out;
}

std::optional<FontMatch> FontStore::match_font(std::string_view family, bool bold, bool italic,
                                               FontSubstitutionLog& log) const {
  const std::string key = family_key(family);
  // Weight is kept before slant: a bold upright request tries bold, bold italic, regular, then
  // italic.
  const bool styles[4][2] = {{bold, italic}, {bold, !italic}, {!bold, italic}, {!bold, !italic}};
  for (const auto& style : styles) {
    auto it = family_map_.find(FamilyMapKey{key, style[0], style[1]});
    if (it == family_map_.end()) continue;
    // An exact style match is returned as stored, with no comparison against the built-in record
    // here.
    if (style[0] == bold && style[1] == italic) return it->second;
    return match_with_builtin_overrides(*this, it->second, key, bold, italic);
  }
  if (!default_family_) return std::nullopt;

  // The default family's entry closest in style: a bold mismatch weighs more than an italic one.
  const FontMatch* picked = nullptr;
  // One above the worst mismatch, 2 + 1 = 3, so the first entry is always picked. For a bold
  // upright request, bold italic scores 1, regular 2 and italic 3.
  int best = 4;
  // Relies on the map ordering by key first and upright regular first within a key, so the
  // family's entries are adjacent and none is skipped.
  for (auto it = family_map_.lower_bound(FamilyMapKey{*default_family_, false, false});
       it != family_map_.end() && it->first.key == *default_family_; ++it) {
    int mismatch = (it->first.bold != bold ? 2 : 0) + (it->first.italic != italic ? 1 : 0);
    if (mismatch < best) {
      best = mismatch;
      picked = &it->second;
    }
  }
  if (!picked) return std::nullopt;
  // Passes the requested key, not the default family's, so the substitute can take on the metrics
  // of the built-in family that was asked for.
  FontMatch result = match_with_builtin_overrides(*this, *picked, key, bold, italic);
  // Each key is logged once per log, with the context of its first substitution; an empty name is
  // never logged.
  if (family_key(result.family) != key && !key.empty() && !log.reported_keys.count(key)) {
    log.reported_keys.insert(key);
    log.substitutions.push_back({std::string(trim_family(family)), result.family, log.context});
  }
  return result;
}

}  // namespace qp::text
