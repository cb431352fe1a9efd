/*
 * Paints display primitives onto a pixmap, each in terms of a matrix and an optional mask.
 * paint_one joins a primitive's own transform to its parent's and hands it to the painter for its
 * type; groups call back into paint_one, so transforms and clips nest. Within a primitive the
 * order of calls is the stacking order: shadow, then content, then stroke. Geometry that cannot be
 * drawn and pictures that cannot be obtained are passed over with success, while errors such as
 * bad colours end the painting and leave what was already drawn. PainterState carries the shadow
 * budget, the skipped-picture count and the font failure flag from one call to the next.
 */
#include "raster/painter.h"

#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <variant>

#include "raster/color.h"
#include "raster/paint_masks.h"
#include "raster/paint_pixels.h"
#include "raster/paint_resample.h"
#include "raster/paint_shadow.h"

namespace qp::raster {

namespace {

using namespace painting;

// Declared ahead because paint_group and paint_one call each other.
Status<std::string> paint_one(Pixmap& pm, PainterState& st, const render::DisplayPrimitive& prim,
                              const agg::trans_affine& parent, const Mask* outer);

// One path serves the shadow, fill and stroke, and all three go through the same mask, so a
// shape's clip cuts its shadow too.
Status<std::string> paint_shape(Pixmap& pm, PainterState& st, const render::ShapePrimitive& s,
                                const agg::trans_affine& mtx, const Mask* outer) {
  const auto& b = s.box;
  auto path = path_from_commands(s.path, b.x, b.y, b.w, b.h);
  if (!path) return Unit{};
  MaskRef clip;
  const Mask* mask = outer;
  if (s.clip) {
    clip = shape_clip(pm, st, *s.clip, b, mtx, outer);
    // A null clip means nothing can show, so the shape ends here without an error. Otherwise mask
    // points into clip, which must live until the last draw.
    if (!clip) return Unit{};
    mask = clip.get();
  }
  if (s.shadow) {
    ShadowCaster caster;
    caster.box = &b;
    caster.outline = &*path;
    caster.stroke = s.stroke ? &*s.stroke : nullptr;
    caster.fill = s.fill ? &*s.fill : nullptr;
    if (auto painted = paint_shadow(pm, st, *s.shadow, caster, mtx, mask); !painted) return painted;
  }
  if (s.fill) {
    auto paint = make_paint(*s.fill, b.x, b.y, b.w, b.h, mtx);
    if (!paint) return err(std::move(paint.error()));
    fill_path(pm, *path, s.evenOdd, *paint, mtx, mask);
  }
  if (s.stroke) {
    // Inside this statement st is the stroke's status and hides the painter state.
    if (auto st = stroke_path(pm, *path, *s.stroke, b, mtx, mask); !st) return st;
  }
  return Unit{};
}

// Pending media is looked up first, so it wins over a stored asset of the same name. The span
// borrows its bytes and must not outlive their owner.
std::optional<std::span<const uint8_t>> media_bytes(const PainterState& st, const std::string& asset) {
  if (st.pending_media) {
    if (auto it = st.pending_media->find(asset); it != st.pending_media->end()) {
      return std::span<const uint8_t>(it->second);
    }
  }
  if (!st.media) return std::nullopt;
  return st.media->bytes(asset);
}

// A picture that cannot be obtained does not stop the rest: the shadow and stroke are still
// painted from the outline. The clip applies to the pixels alone.
Status<std::string> paint_image(Pixmap& pm, PainterState& st, const render::ImagePrimitive& img,
                                const agg::trans_affine& mtx, const Mask* outer) {
  const auto& b = img.box;
  if (!valid_rect(b.x, b.y, b.w, b.h)) return Unit{};
  const float x1 = b.x + b.w, y1 = b.y + b.h;
  agg::path_storage outline;
  if (img.path) {
    auto path = path_from_commands(*img.path, b.x, b.y, b.w, b.h);
    if (!path) return Unit{};
    outline = std::move(*path);
  } else {
    outline = rect_path(b.x, b.y, b.w, b.h);
  }
  const auto& crop = img.crop;
  // The shares of the picture left after cropping. Zero or less means the crop has removed
  // everything.
  const float vw = 1 - crop.left - crop.right, vh = 1 - crop.top - crop.bottom;
  const bool cropped = crop.left != 0 || crop.top != 0 || crop.right != 0 || crop.bottom != 0;
  MaskRef clip;
  bool draw_pixels = true;
  // A cropped picture is placed whole, so the clip is what hides the cropped part. An uncropped
  // one needs a clip only when it has its own outline, and a crop that leaves nothing draws no
  // pixels and is not counted as skipped.
  if ((cropped && vw > 0 && vh > 0) || (!cropped && img.path)) {
    clip = clip_mask(pm, outline, mtx, outer);
    if (!clip) return Unit{};
  } else if (cropped) {
    draw_pixels = false;
  }
  std::shared_ptr<const PreparedPicture> picture;
  PictureKey key;
  if (draw_pixels) {
    if (img.assetId) {
      if (auto bytes = media_bytes(st, *img.assetId)) {
        picture = obtain_picture(st.pictures, *img.assetId, *bytes, img.effects, &key);
      }
    }
    // Counts a missing asset id, missing bytes and a picture that could not be prepared alike.
    if (!picture) ++st.skipped_pictures;
  }
  // The pixels to draw and their placement from pixmap pixels to slide pixels.
  const Pixmap* pixels = nullptr;
  // Kept at function scope because pixels may point into it until draw_picture has run.
  std::optional<Pixmap> tile;
  agg::trans_affine placement;
  if (picture) {
    if (img.tile) {
      tile = raster_tile_picture(picture->pixels, picture->natural_width, picture->natural_height, crop, b.x, b.y, x1,
                                 y1, st.scale, img.tile->scaleX, img.tile->scaleY);
    }
    // raster_tile_picture may give nothing, for instance for a tile scale that is not positive;
    // the picture is then stretched over the box instead.
    if (tile) {
      pixels = &*tile;
      placement = agg::trans_affine_scaling((x1 - b.x) / static_cast<double>(tile->width),
                                            (y1 - b.y) / static_cast<double>(tile->height));
      placement *= agg::trans_affine_translation(b.x, b.y);
    } else {
      pixels = &picture->pixels;
      const double pw = pixels->width, ph = pixels->height;
      // Scales so that the kept part fills the box, then shifts the cropped margin out of it. A
      // 400 pixel wide picture cropped by 0.25 on both sides, in a box 300 wide at x 50, gets
      // scale 300 / (400 * 0.5) = 1.5 and offset 50 - 150 = -100, so its first kept column, 100,
      // lands on 50.
      placement = agg::trans_affine_scaling((x1 - b.x) / (pw * vw), (y1 - b.y) / (ph * vh));
      placement *= agg::trans_affine_translation(b.x - crop.left * (x1 - b.x) / vw, b.y - crop.top * (y1 - b.y) / vh);
    }
  }
  if (img.shadow) {
    ShadowCaster caster;
    caster.box = &b;
    caster.outline = &outline;
    caster.stroke = img.stroke ? &*img.stroke : nullptr;
    caster.picture = pixels;
    caster.placement = placement;
    caster.picture_clipped = clip != nullptr;
    // Takes outer rather than clip, since the shadow has to show beyond the picture's outline.
    // With no pixels, only strokes can cast it.
    if (auto painted = paint_shadow(pm, st, *img.shadow, caster, mtx, outer); !painted) return painted;
  }
  if (pixels) {
    agg::trans_affine device = placement;
    device *= mtx;
    // Tiles are made for this render alone; the picture's own pixels resample through the cache.
    draw_picture(pm, *pixels, device, clip ? clip.get() : outer, tile ? nullptr : st.pictures.cache,
                 tile ? nullptr : &key);
  }
  if (img.stroke) {
    // Also masked by outer alone: the clip would cut off the half of the line outside the outline.
    if (auto drawn = stroke_path(pm, outline, *img.stroke, b, mtx, outer); !drawn) return drawn;
  }
  return Unit{};
}

// Paints run by run, glyphs before underline. An error partway leaves the earlier glyphs on the
// pixmap.
Status<std::string> paint_text_box(Pixmap& pm, PainterState& st, const render::TextBoxPrimitive& t,
                                   const agg::trans_affine& mtx, const Mask* outer) {
  if (t.lines.empty()) return Unit{};
  MaskRef clip;
  const Mask* mask = outer;
  if (!t.overflow) {
    clip = clip_to_box(pm, t.box, mtx, outer);
    if (!clip) return Unit{};
    mask = clip.get();
  }
  const text::Transform2D device = to_text(mtx);
  for (const auto& line : t.lines) {
    for (const auto& run : line.runs) {
      if (!std::isfinite(run.fontSizePx) || !(run.fontSizePx > 0)) {
        return err(std::string("run font size must be finite and positive"));
      }
      auto paint = solid_paint(run.color);
      if (!paint) return err(std::move(paint.error()));
      GlyphSink sink(pm, *paint, mask);
      for (const auto& g : run.glyphs) {
        const float x = g.x + g.xOffset;
        const float y = g.yOffset;
        if (!std::isfinite(x) || !std::isfinite(y)) return err(std::string("glyph position must be finite"));
        // Without fonts or a glyph drawer the text is left out, but positions are still checked
        // and underlines still drawn.
        if (!st.fonts || !st.glyphs) continue;
        auto drawn = st.glyphs->draw_glyph(sink, *st.fonts, run.fontId, g.glyphId, run.fontSizePx, x, y, device);
        if (!drawn) {
          // The flag lets the caller tell a glyph failure from other errors.
          st.font_failed = true;
          return drawn;
        }
      }
      if (run.underline) {
        // Sizes are in slide units, before mtx. A 40 px run gets a bar 3.2 below its baseline and
        // 2 thick; a 12 px run would get 0.6, which is raised to 1.
        const float top = line.baseline - run.baselineOffsetPx + 0.08f * run.fontSizePx;
        float h = 0.05f * run.fontSizePx;
        h = std::isnan(h) ? 1.0f : std::max(h, 1.0f);
        if (valid_rect(run.x, top, run.width, h) && run.width >= 0) {
          agg::path_storage bar = rect_path(run.x, top, run.width, h);
          fill_path(pm, bar, false, *paint, mtx, mask);
        }
      }
    }
  }
  return Unit{};
}

Status<std::string> paint_placeholder(Pixmap& pm, PainterState& st, const render::PlaceholderPrimitive& p,
                                      const agg::trans_affine& mtx, const Mask* outer) {
  const auto& b = p.box;
  if (!valid_rect(b.x, b.y, b.w, b.h)) return Unit{};
  agg::path_storage outline = rect_path(b.x, b.y, b.w, b.h);
  // Dashing, stroking and transforming are chained in that order, so the dash lengths and line
  // width scale with the slide.
  agg::conv_dash<agg::path_storage> dashes(outline);
  dashes.add_dash(5, 4);
  dashes.dash_start(0);
  agg::conv_stroke<agg::conv_dash<agg::path_storage>> edge(dashes);
  edge.width(1);
  edge.line_join(agg::miter_join);
  edge.miter_limit(4);
  edge.line_cap(agg::butt_cap);
  agg::conv_transform<decltype(edge), const agg::trans_affine> device(edge, mtx);
  // The colour is a literal and its result is used unchecked, so a replacement must be one that
  // solid_paint accepts. The same holds for the label's ink.
  auto frame = solid_paint("#8a94a6");
  fill_source(pm, device, false, *frame, outer);
  if (p.label && st.fonts && st.glyphs && st.default_face) {
    auto ink = solid_paint("#5d6675");
    GlyphSink sink(pm, *ink, outer);
    auto drawn = st.glyphs->draw_label(sink, *st.fonts, *st.default_face, *p.label,
                                       text::LabelRect{b.x, b.y, b.x + b.w, b.y + b.h}, to_text(mtx));
    if (!drawn) {
      st.font_failed = true;
      return drawn;
    }
  }
  return Unit{};
}

// Children take the group's matrix as their parent and its box, combined with outer, as their
// mask. If that clip is null no child is visited, and the first child to fail ends the group.
Status<std::string> paint_group(Pixmap& pm, PainterState& st, const render::GroupPrimitive& g,
                                const agg::trans_affine& mtx, const Mask* outer) {
  MaskRef clip = clip_to_box(pm, g.box, mtx, outer);
  if (!clip) return Unit{};
  for (const auto& child : g.primitives) {
    if (auto s = paint_one(pm, st, child, mtx, clip.get()); !s) return s;
  }
  return Unit{};
}

Status<std::string> paint_one(Pixmap& pm, PainterState& st, const render::DisplayPrimitive& prim,
                              const agg::trans_affine& parent, const Mask* outer) {
  const agg::trans_affine mtx = primitive_transform(prim.box(), parent);
  return std::visit(
      [&](const auto& p) -> Status<std::string> {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, render::ShapePrimitive>) {
          return paint_shape(pm, st, p, mtx, outer);
        } else if constexpr (std::is_same_v<P, render::ImagePrimitive>) {
          return paint_image(pm, st, p, mtx, outer);
        } else if constexpr (std::is_same_v<P, render::TextBoxPrimitive>) {
          return paint_text_box(pm, st, p, mtx, outer);
        } else if constexpr (std::is_same_v<P, render::PlaceholderPrimitive>) {
          return paint_placeholder(pm, st, p, mtx, outer);
        } else {
          // Every remaining type is treated as a group, so a new kind of primitive needs its own
          // branch above.
          return paint_group(pm, st, p, mtx, outer);
        }
      },
      prim.value);
}

}  // namespace

// Overwrites every pixel instead of blending. Channels are stored premultiplied: red 1 with alpha
// 0.2 becomes 51, 0, 0, 51.
void fill_pixmap(Pixmap& pixmap, float r, float g, float b, float a) {
  const double alpha = std::clamp(static_cast<double>(a), 0.0, 1.0);
  const uint8_t px[4] = {to_byte(std::clamp(static_cast<double>(r), 0.0, 1.0) * alpha * 255.0),
                         to_byte(std::clamp(static_cast<double>(g), 0.0, 1.0) * alpha * 255.0),
                         to_byte(std::clamp(static_cast<double>(b), 0.0, 1.0) * alpha * 255.0), to_byte(alpha * 255.0)};
  for (size_t i = 0; i + 3 < pixmap.data.size(); i += 4) std::copy(px, px + 4, pixmap.data.data() + i);
}

// The paint is laid out over the whole width and height before the transform, and drawn without a
// mask.
Status<std::string> paint_background(Pixmap& pixmap, const render::DisplayPaint& paint, float width, float height,
                                     const Affine& transform) {
  const agg::trans_affine mtx = to_agg(transform);
  auto p = make_paint(paint, 0, 0, width, height, mtx);
  if (!p) return err(std::move(p.error()));
  agg::path_storage rect = rect_path(0, 0, width, height);
  fill_path(pixmap, rect, false, *p, mtx, nullptr);
  return Unit{};
}

// Starts the recursion with no mask. Pass the same state for all primitives of a slide, or the
// shadow budget and skipped count will not add up.
Status<std::string> paint_primitive(Pixmap& pixmap, PainterState& state, const render::DisplayPrimitive& primitive,
                                    const Affine& transform) {
  return paint_one(pixmap, state, primitive, to_agg(transform), nullptr);
}

}  // namespace qp::raster
