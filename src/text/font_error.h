// The font store's errors: `FontStoreError` for operations on registered faces, and the two
// kinds of registration failure that the deck reports differently.
#pragma once

#include <cstdint>
#include <string>

namespace qp::text {

struct FontStoreError {
  enum class Kind : uint8_t {
    Parse,             // the font reader or the shaper refused the bytes; `detail` says why
    MissingTable,      // head, hhea or OS/2 absent or too short; `detail` is the tag
    NoSuchFont,        // a FontId this store never issued
    GlyphOutOfRange,   // `glyph` names no glyph of the face
    Outline,           // reading a glyph outline failed; `detail` says why
    NoUnitsPerEm,      // the face's head gives 0 units per em, so nothing scales
  };
  Kind kind = Kind::NoSuchFont;
  std::string detail;
  uint32_t glyph = 0;

  static FontStoreError parse(std::string d) { return {Kind::Parse, std::move(d), 0}; }
  static FontStoreError missing_table(std::string tag) { return {Kind::MissingTable, std::move(tag), 0}; }
  static FontStoreError no_such_font() { return {Kind::NoSuchFont, {}, 0}; }
  static FontStoreError glyph_out_of_range(uint32_t g) { return {Kind::GlyphOutOfRange, {}, g}; }
  static FontStoreError outline(std::string d) { return {Kind::Outline, std::move(d), 0}; }
  static FontStoreError no_units_per_em() { return {Kind::NoUnitsPerEm, {}, 0}; }

  // The display text ("font parse error: ...", "unknown FontId for this FontStore", ...).
  std::string message() const;
  bool operator==(const FontStoreError&) const = default;
};

// Why a registration was refused. The deck raises a resource-limit failure as
// "render resource limit exceeded: {}" and a font failure as "font error: {}".
struct RegisterError {
  enum class Kind : uint8_t { ResourceLimit, Font };
  Kind kind = Kind::Font;
  std::string text;
  bool operator==(const RegisterError&) const = default;
};

}  // namespace qp::text
