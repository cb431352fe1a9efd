// The painter: draws a slide's display list into a pixmap. Paths are rasterised with AGG's
// anti-aliased scanline rasteriser; the spans are blended here, source-over on premultiplied
// pixels, under an optional 8-bit clip mask of the pixmap's size.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "render/display_list.h"
#include "model/package.h"
#include "raster/bitmap_decode.h"
#include "raster/pixmap.h"
#include "text/font_store.h"
#include "text/glyph_cache.h"

namespace qp::raster {

inline constexpr uint64_t kShadowPixelBudget = 134217728;

// What one render paints with: the deck's faces and outline cache (guarded by the caller for
// the whole slide) and the per-render counters.
struct PainterState {
  const text::FontStore* fonts = nullptr;
  text::GlyphCache* glyphs = nullptr;
  std::optional<text::FontId> default_face;
  float scale = 1;  // the render scale, which shadow offsets and blur follow
  uint64_t shadow_pixels_used = 0;
  uint64_t shadow_pixel_budget = kShadowPixelBudget;
  uint64_t skipped_pictures = 0;
  // The package's media parts, which pictures name by part path.
  const std::vector<model::MediaPart>* media = nullptr;
  // Bytes of pictures that are not package parts yet, by asset id ("pending-media:" ids).
  const std::map<std::string, std::vector<uint8_t>, std::less<>>* pending_media = nullptr;
  ImageBudget image_budget;
};

// Straight RGBA components in 0..1, as the colour parser gives them.
struct Affine {
  double sx = 1, shy = 0, shx = 0, sy = 1, tx = 0, ty = 0;  // x' = sx x + shx y + tx, y' = shy x + sy y + ty
};

// Fills the whole pixmap with one straight colour (premultiplied on the way in).
void fill_pixmap(Pixmap& pixmap, float r, float g, float b, float a);

// Paints `paint` over the rectangle (0, 0, width, height) in slide pixels, under `transform`.
Status<std::string> paint_background(Pixmap& pixmap, const render::DisplayPaint& paint, float width, float height,
                                     const Affine& transform);

// Paints one primitive (and a group's children) under `transform`.
Status<std::string> paint_primitive(Pixmap& pixmap, PainterState& state, const render::DisplayPrimitive& primitive,
                                    const Affine& transform);

}  // namespace qp::raster
