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
#include "render/media_reads.h"
#include "raster/picture_source.h"
#include "raster/pixmap.h"
#include "text/font_store.h"
#include "text/glyph_cache.h"

namespace qp::raster {

inline constexpr uint64_t kShadowPixelBudget = 134217728;
// The largest tile pixmap of a tiled picture.
inline constexpr uint64_t kMaxTilePixels = 8388608;

// One coverage byte per pixmap pixel (0 nothing shows, 255 all shows), stored only over the
// rectangle that holds its non-zero bytes: everything outside reads 0.
struct Mask {
  uint32_t left = 0, top = 0, right = 0, bottom = 0;  // pixmap pixels, right and bottom exclusive
  std::vector<uint8_t> bytes;                          // (right - left) x (bottom - top)

  uint8_t at(uint32_t x, uint32_t y) const {
    if (x < left || x >= right || y < top || y >= bottom) return 0;
    return bytes[static_cast<size_t>(y - top) * (right - left) + (x - left)];
  }
};

// The clip mask of the last shape that was clipped without an outer mask, kept for the shapes
// after it that carry the same clip outline in the same box under the same transform.
struct ClipMaskCache {
  render::DisplayPath commands;
  float x = 0, y = 0, w = 0, h = 0;
  double transform[6] = {0, 0, 0, 0, 0, 0};
  std::shared_ptr<const Mask> mask;  // null while empty
  uint64_t built = 0;                // masks built through the cache, for tests
};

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
  // Set when the failure that ended painting came from the faces (a glyph outline that cannot
  // be read, a label that cannot be shaped) rather than from the display list itself.
  bool font_failed = false;
  // The package's media parts, which pictures name by part path, read once for this render.
  render::MediaReads* media = nullptr;
  // Bytes of pictures that are not package parts yet, by asset id ("pending-media:" ids).
  const std::map<std::string, std::vector<uint8_t>, std::less<>>* pending_media = nullptr;
  // The image budget, the deck's picture cache and this render's content hashes.
  PictureSources pictures;
  ClipMaskCache clip_cache;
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

// Bicubic samples of a premultiplied picture at the centres of the device pixels
// [left, left + width) x [top, top + height), `inverse` taking device to picture coordinates
// without rotation or skew: the taps and sums of sampling each pixel on its own, worked out once
// per column and row, each sample clamped to its alpha and rounded to bytes.
Pixmap raster_resample_picture(const Pixmap& picture, const Affine& inverse, int64_t left, int64_t top,
                               uint32_t width, uint32_t height);

// A pixmap covering the box (x, y)-(x1, y1) of a tiled picture: the picture (or the part of it
// the crop keeps) repeated from the top-left corner, one repeat being its natural size times
// the tile scale, at the render scale or coarser so that the pixmap stays within
// kMaxTilePixels. None when a size is not finite and positive or the crop keeps nothing.
std::optional<Pixmap> raster_tile_picture(const Pixmap& picture, float natural_w, float natural_h,
                                          const render::DisplayCrop& crop, float x, float y, float x1, float y1,
                                          float scale, float tile_sx, float tile_sy);

// Paints one primitive (and a group's children) under `transform`.
Status<std::string> paint_primitive(Pixmap& pixmap, PainterState& state, const render::DisplayPrimitive& primitive,
                                    const Affine& transform);

}  // namespace qp::raster
