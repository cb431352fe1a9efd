// The slide-to-PNG pipeline: a deck's slide laid out against the deck's faces, the pictures it
// names that only the deck holds (pending media) decoded, the pixmap sized within its caps,
// the background painted, every primitive painted, and the pixmap encoded as PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "deck/front/deck.h"
#include "raster/picture_cache.h"
#include "render/scene_error.h"
#include "text/font_store.h"
#include "text/glyph_cache.h"

namespace qp::raster {

// The largest PNG side, and the most pixels of one PNG.
inline constexpr uint32_t kMaxPngSide = 16384;
inline constexpr uint64_t kMaxPngPixels = 16777216;

// What is painted under the slide: white, nothing, or a colour given as text (checked when
// painting).
struct PngBackground {
  enum class Kind : uint8_t { Slide, Transparent, Color } kind = Kind::Slide;
  std::string color;
};

// The deck's faces and caches the render reads; the caller holds them for the whole render
// (the glyph cache and the picture cache serve one painter at a time).
struct SlidePngFaces {
  const text::FontStore* fonts = nullptr;
  text::GlyphCache* glyphs = nullptr;
  PictureCache* pictures = nullptr;
};

struct SlidePng {
  uint32_t width = 0, height = 0;
  uint64_t skipped_pictures = 0;
  std::vector<uint8_t> bytes;
};

// Why a slide did not render: the deck (IndexOutOfRange for a position past the slides), the
// layout, a face whose glyphs could not be drawn while painting, or any other painting or size
// refusal (its text).
struct SlidePngError {
  enum class Kind : uint8_t { Deck, Layout, Font, Paint } kind = Kind::Paint;
  std::optional<deck::EditError> deck;
  std::optional<render::SceneError> layout;
  std::string text;  // Font and Paint
};

// The PNG of the slide at `position` at `scale` times its size in slide pixels.
Result<SlidePng, SlidePngError> raster_slide_png(deck::DeckState& deck, uint64_t position, float scale,
                                                 const PngBackground& background, const SlidePngFaces& faces);

}  // namespace qp::raster
