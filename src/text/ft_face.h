// The OpenType font reader, over FreeType: one FreeType library and face per registered face,
// opened on bytes that the caller owns and keeps alive. The store calls it only under the
// face's own lock, since a FreeType face serves one user at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "text/glyph_path.h"

namespace qp::text {

class FtFace {
 public:
  // Opens the bytes as one OpenType font file (sfnt version 0x00010000, "OTTO" or "true"; a
  // collection is refused). On failure returns the detail text of a parse error. The bytes
  // must outlive the face.
  static Result<std::unique_ptr<FtFace>, std::string> open(const uint8_t* data, size_t size);
  ~FtFace();
  FtFace(const FtFace&) = delete;
  FtFace& operator=(const FtFace&) = delete;

  // The bytes of a table, or none when the font has no such table.
  std::optional<std::vector<uint8_t>> table(uint32_t tag) const;

  // Glyph of a character in the chosen character map; 0 when it maps to none.
  uint32_t char_index(uint32_t code_point) const;
  // Whether the chosen character map is the Windows symbol subtable (3, 0).
  bool symbol_map() const { return symbol_; }
  // Whether a character map was chosen at all.
  bool has_char_map() const { return has_map_; }
  // The advance width of a glyph in font units, or none when the reader gives none.
  std::optional<float> advance(uint32_t glyph) const;
  uint32_t glyph_count() const;

  // The glyph's outline in font units, unhinted. Fails with a FontStoreError-shaped pair:
  // `out_of_range` set when the face has no such glyph, else the detail text of the failure.
  struct OutlineFailure {
    bool out_of_range = false;
    std::string detail;
  };
  Result<GlyphPath, OutlineFailure> outline(uint32_t glyph) const;

 private:
  FtFace() = default;
  void choose_char_map();

  struct Handles;
  std::unique_ptr<Handles> h_;
  bool symbol_ = false;
  bool has_map_ = false;
};

// The text of a FreeType error code, as the store reports it.
std::string freetype_error_text(int error);

inline constexpr uint32_t sfnt_tag(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

}  // namespace qp::text
