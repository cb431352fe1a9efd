/*
 * Passes a face to the deck's font store and turns a refusal into a binding error that keeps the
 * store's message.
 */
#include "python/core/deck_fonts.h"

namespace qp::python {

Result<text::FontId, BindingError> register_deck_font(DeckFonts& fonts, std::string_view family,
                                                      std::span<const uint8_t> data, bool bold, bool italic) {
  auto id = fonts.store.register_font(family, data, bold, italic);
  if (id) return *id;
  // Every other kind, including one added later, becomes Font.
  const auto kind = id.error().kind == text::RegisterError::Kind::ResourceLimit ? SlideRenderError::Kind::ResourceLimit
                                                                                : SlideRenderError::Kind::Font;
  // Moves the text out, so `kind` is read first.
  return err(BindingError{SlideRenderError{kind, 0, std::move(id.error().text)}});
}

}  // namespace qp::python
