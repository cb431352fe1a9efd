/*
 * Renders one slide in a fixed order: layout, pending media, size checks, background, primitives
 * in list order, encoding. Each step returns at its first failure, so a deck or layout error is
 * reported ahead of a bad scale or size, and no pixmap is allocated until the size has passed its
 * caps. The media reads and the pending-media map are locals that the painter holds by pointer, so
 * both have to outlive the paint loop. The painter state is shared by all primitives, and its font
 * flag and skipped-picture count are read back afterwards.
 */
#include "raster/slide_png.h"

#include <cmath>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "deck/front/deck.h"
#include "raster/color.h"
#include "raster/painter.h"
#include "raster/png_encode.h"
#include "render/scene.h"

namespace qp::raster {

namespace {

using PendingMediaBytes = std::map<std::string, std::vector<uint8_t>, std::less<>>;
using PngResult = Result<SlidePng, SlidePngError>;

SlidePngError paint_refusal(std::string text) { return SlidePngError{SlidePngError::Kind::Paint, {}, {}, std::move(text)}; }

// One side of the pixmap: the slide side in pixels times the scale, rounded up, at least 1.
Result<uint32_t, SlidePngError> pixel_side(float slide_px, float scale, const char* what) {
  const float v = slide_px * scale;
  // The negated comparison also rejects NaN, and the finite test rejects a product that overflowed
  // to infinity.
  if (!std::isfinite(v) || !(v > 0)) return err(paint_refusal(std::string(what) + " must be finite and positive"));
  const float up = std::ceil(v);
  // Converting a float of 2^32 or more to uint32_t is undefined, so such a side saturates and the
  // cap check in raster_slide_png refuses it. A side of 960.25 becomes 961.
  const uint32_t side = up >= 4294967296.0f ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(up);
  return std::max<uint32_t>(side, 1);
}

// Decodes the stored bytes of every picture of `primitives` (charts and tables included) whose
// asset id names a shape's pending media.
Status<deck::EditError> collect_pending_media(const deck::DeckState& d,
                                              const std::vector<render::DisplayPrimitive>& primitives,
                                              PendingMediaBytes& out) {
  static constexpr std::string_view kPrefix = "pending-media:";
  for (const auto& primitive : primitives) {
    // Charts and tables carry their own primitive lists, so the search recurses with the same
    // output map and stops at the first failure.
    if (const auto* chart = std::get_if<render::ChartPrimitive>(&primitive.value)) {
      if (auto done = collect_pending_media(d, chart->primitives, out); !done) return done;
      continue;
    }
    if (const auto* table = std::get_if<render::TablePrimitive>(&primitive.value)) {
      if (auto done = collect_pending_media(d, table->primitives, out); !done) return done;
      continue;
    }
    const auto* image = primitive.image();
    // An asset id already in the map is skipped, so a picture used several times is decoded once.
    if (!image || !image->assetId || !image->assetId->starts_with(kPrefix) || out.count(*image->assetId) != 0) {
      continue;
    }
    // The lookup takes the id without its prefix, while the map below is keyed by the full asset
    // id.
    auto bytes = deck::deck_pending_media_bytes(d, std::string_view(*image->assetId).substr(kPrefix.size()));
    if (!bytes) return err(std::move(bytes.error()));
    out.emplace(*image->assetId, std::move(*bytes));
  }
  return Unit{};
}

}  // namespace

PngResult raster_slide_png(deck::DeckState& d, uint64_t position, float scale, const PngBackground& background,
                           const SlidePngFaces& faces) {
  // One read of each media part serves the layout and the painting, and ends with this render.
  render::MediaReads media(&deck::deck_package(d).media);
  auto list =
      render::render_deck_slide(render::SceneEngine{faces.fonts, &faces.fonts->layout_cache(), &media}, d, position);
  if (!list) {
    if (auto* e = std::get_if<deck::EditError>(&list.error())) {
      return err(SlidePngError{SlidePngError::Kind::Deck, std::move(*e), {}, {}});
    }
    return err(SlidePngError{SlidePngError::Kind::Layout, {}, std::get<render::SceneError>(std::move(list.error())), {}});
  }
  PendingMediaBytes pending;
  if (auto resolved = collect_pending_media(d, list->primitives, pending); !resolved) {
    return err(SlidePngError{SlidePngError::Kind::Deck, std::move(resolved.error()), {}, {}});
  }

  if (!std::isfinite(scale) || !(scale > 0)) return err(paint_refusal("render scale must be finite and positive"));
  auto width = pixel_side(list->width, scale, "slide width");
  if (!width) return err(std::move(width.error()));
  auto height = pixel_side(list->height, scale, "slide height");
  if (!height) return err(std::move(height.error()));
  // Reads both sides by reference, so it may be called only after both results are known to hold
  // values.
  const auto size_refusal = [&](uint64_t limit) {
    return paint_refusal("slide is " + std::to_string(*width) + "x" + std::to_string(*height) + "px, past the " +
                         std::to_string(limit) + "px limit");
  };
  if (*width > kMaxPngSide || *height > kMaxPngSide) return err(size_refusal(kMaxPngSide));
  // The product is taken in 64 bits so that it cannot wrap. 4096x4096 is exactly at the limit and
  // passes; 16384x16384 passes the side check but fails here.
  if (static_cast<uint64_t>(*width) * *height > kMaxPngPixels) return err(size_refusal(kMaxPngPixels));

  // Opaque white is every byte 255, so the "slide" fill is the allocation itself.
  Pixmap pixmap = background.kind == PngBackground::Kind::Slide
                      ? Pixmap{*width, *height, std::vector<uint8_t>(static_cast<size_t>(*width) * *height * 4, 255)}
                      : Pixmap::transparent(*width, *height);
  if (background.kind == PngBackground::Kind::Color) {
    auto c = parse_color(background.color);
    if (!c) return err(paint_refusal(std::move(c.error())));
    fill_pixmap(pixmap, c->r, c->g, c->b, c->a);
  }
  // The scale is not adjusted for the rounding up of the sides, so a slide 100.5 pixels wide gets
  // 101 columns and covers the last one only in part.
  const Affine transform{scale, 0, 0, scale, 0, 0};
  if (list->background) {
    auto painted = paint_background(pixmap, *list->background, list->width, list->height, transform);
    if (!painted) return err(paint_refusal(std::move(painted.error())));
  }
  PainterState painter;
  painter.fonts = faces.fonts;
  painter.glyphs = faces.glyphs;
  // The fonts pointer is dereferenced without a test, so the caller has to set it.
  if (const auto& match = faces.fonts->default_match()) painter.default_face = match->font;
  painter.scale = scale;
  painter.pending_media = &pending;
  painter.media = &media;
  painter.pictures.cache = faces.pictures;
  for (const auto& primitive : list->primitives) {
    auto painted = paint_primitive(pixmap, painter, primitive, transform);
    if (!painted) {
      // A registered face whose glyphs cannot be drawn is a font failure, as at layout.
      const auto kind = painter.font_failed ? SlidePngError::Kind::Font : SlidePngError::Kind::Paint;
      return err(SlidePngError{kind, {}, {}, std::move(painted.error())});
    }
  }
  // Encoding un-premultiplies the pixmap in place, so this has to be the last use of its pixels.
  auto bytes = encode_png(pixmap);
  if (!bytes) return err(paint_refusal(std::move(bytes.error())));
  return SlidePng{*width, *height, painter.skipped_pictures, std::move(*bytes)};
}

}  // namespace qp::raster
