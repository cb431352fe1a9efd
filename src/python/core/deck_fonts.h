// The font side of a deck object: the deck's font store and its glyph-outline cache, created
// empty when the deck is opened and freed with it, and font registration as the deck method
// reports it. Python-free, so the mapping of registration failures is tested without an
// interpreter.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

#include "base/result.h"
#include "python/core/binding_error.h"
#include "text/font_store.h"
#include "text/glyph_cache.h"

namespace qp::python {

struct DeckFonts {
  // `deck_number` is the deck's opening number, which names its store.
  explicit DeckFonts(uint64_t deck_number = 0) : store(deck_number) {}

  text::FontStore store;
  // Painting a slide holds `glyph_lock` from its first glyph to its last.
  std::mutex glyph_lock;
  text::GlyphCache glyphs;
};

// Registers a face in the deck's store. A refused face is a SlideRenderError: a limit as
// ResourceLimit ("render resource limit exceeded: ..."), anything else as Font ("font error: ...").
Result<text::FontId, BindingError> register_deck_font(DeckFonts& fonts, std::string_view family,
                                                      std::span<const uint8_t> data, bool bold, bool italic);

}  // namespace qp::python
