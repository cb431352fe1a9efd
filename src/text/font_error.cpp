/*
 * Turns a store error into display text: the kind picks the sentence, completed by `detail` or
 * `glyph` where that kind uses one.
 */
#include "text/font_error.h"

namespace qp::text {

std::string FontStoreError::message() const {
  switch (kind) {
    case Kind::Parse: return "font parse error: " + detail;
    case Kind::MissingTable: return "font is missing required table " + detail;
    case Kind::NoSuchFont: return "unknown FontId for this FontStore";
    case Kind::GlyphOutOfRange: return "glyph id " + std::to_string(glyph) + " out of range for this font";
    case Kind::Outline: return "glyph outline error: " + detail;
    case Kind::NoUnitsPerEm: return "font has no units per em";
  }
  // Reached only when `kind` holds no listed enumerator.
  return {};
}

}  // namespace qp::text
