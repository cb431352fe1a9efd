/*
 * Draws a shadow in an offscreen pixmap and then lays it on the target. The layers are first
 * measured under the shadow's transform, because the offscreen size must be known and charged to
 * the budget in PainterState, which adds up over calls, before memory is taken. Then they are
 * drawn, recoloured from their alpha alone, blurred and composited. A shadow with nothing to show
 * returns success, while a bad colour, a failed paint or stroke, or a spent budget returns an
 * error.
 */
#include "raster/paint_shadow.h"

#include <agg_conv_curve.h>
#include <agg_conv_transform.h>

#include <limits>

#include "raster/blur.h"
#include "raster/paint_masks.h"
#include "raster/paint_resample.h"

namespace qp::raster::painting {

namespace {

// The path is owned, but the stroke is borrowed from the caster or the shadow, which must outlive
// the layer.
struct ShadowLayerPath {
  agg::path_storage path;
  const render::DisplayStroke* stroke = nullptr;
  bool fill = false;
};

}  // namespace

// Paints a primitive's shadow: its layers' coverage under the shadow's offset and scale,
// coloured, blurred and composited under the primitive.
Status<std::string> paint_shadow(Pixmap& pm, PainterState& st, const render::DisplayShadow& shadow,
                                 const ShadowCaster& caster, const agg::trans_affine& mtx, const Mask* mask) {
  auto color = parse_color(shadow.color);
  if (!color) return err(std::move(color.error()));
  const auto& b = *caster.box;
  std::vector<ShadowLayerPath> layers;
  if (shadow.paths.empty()) {
    layers.push_back(ShadowLayerPath{*caster.outline, caster.stroke, true});
  } else {
    for (const auto& layer : shadow.paths) {
      auto path = path_from_commands(layer.path, b.x, b.y, b.w, b.h);
      // A layer whose path cannot be built is dropped and the rest still cast.
      if (!path) continue;
      layers.push_back(ShadowLayerPath{std::move(*path), layer.stroke ? &*layer.stroke : nullptr, layer.fill});
    }
  }
  const bool fills = caster.fill != nullptr || caster.picture != nullptr;
  const bool paints = std::any_of(layers.begin(), layers.end(),
                                  [&](const ShadowLayerPath& l) { return (l.fill && fills) || l.stroke; });
  if (color->a == 0 || !paints) return Unit{};
  const double s = st.scale;
  // Each *= applies after what is already there, so the offset is not multiplied by the shadow's
  // scale. With scaleX 2, dx 4 and s 1.5, device x 10 goes to 20 + 6 = 26.
  agg::trans_affine P = mtx;
  P *= agg::trans_affine_scaling(shadow.scaleX, shadow.scaleY);
  P *= agg::trans_affine_translation(s * shadow.dx, s * shadow.dy);

  double bl = std::numeric_limits<double>::infinity(), bt = bl, br = -bl, bb = -bl;
  bool any = false;
  for (auto& layer : layers) {
    agg::conv_curve<agg::path_storage> curve(layer.path);
    agg::conv_transform<agg::conv_curve<agg::path_storage>, const agg::trans_affine> t(curve, P);
    double l = bl, tp = bl, r = -bl, bo = -bl, vx = 0, vy = 0;
    bool valid = true, some = false;
    unsigned cmd = 0;
    t.rewind(0);
    while (!agg::is_stop(cmd = t.vertex(&vx, &vy))) {
      if (!agg::is_vertex(cmd)) continue;
      // One non-finite vertex keeps the whole layer out of the bounds.
      if (!std::isfinite(vx) || !std::isfinite(vy)) valid = false;
      some = true;
      l = std::min(l, vx), r = std::max(r, vx), tp = std::min(tp, vy), bo = std::max(bo, vy);
    }
    if (!valid || !some) continue;
    any = true;
    bl = std::min(bl, l), br = std::max(br, r), bt = std::min(bt, tp), bb = std::max(bb, bo);
  }
  if (!any || !valid_rect(static_cast<float>(bl), static_cast<float>(bt), static_cast<float>(br - bl),
                          static_cast<float>(bb - bt))) {
    return Unit{};
  }
  double widest = 0;
  for (const auto& layer : layers) {
    if (layer.stroke && !std::isnan(layer.stroke->width)) widest = std::max(widest, static_cast<double>(layer.stroke->width));
  }
  double grow = std::max(std::fabs(shadow.scaleX), std::fabs(shadow.scaleY));
  if (std::isnan(grow)) grow = std::fabs(shadow.scaleX);
  // Strokes reach past the measured path. Width 3 with grow 1.5 and s 2 adds 18 pixels on each
  // side.
  const double pad_s = 2 * grow * widest * s;
  const double blur = s * shadow.blur * 0.5;
  // A blur of half a pixel or less, or a NaN or infinite one, means no blur. With s 2 and a blur
  // of 10, r is 10 and the margin p is 31.
  const uint32_t r = (!(blur > 0.5) || !std::isfinite(blur)) ? 0 : static_cast<uint32_t>(std::min(std::round(blur), 128.0));
  const double p = 3.0 * r + 1;
  auto keep_max = [](double v, double lim) { return v < lim ? lim : v; };
  auto keep_min = [](double v, double lim) { return v > lim ? lim : v; };
  // The layer is cut to the pixmap widened by p. For a width of 800 and p 31 it spans at most -31
  // to 831, however large the shape is.
  const double left = keep_max(std::floor(bl - p - pad_s), -p);
  const double top = keep_max(std::floor(bt - p - pad_s), -p);
  const double right = keep_min(std::ceil(br + p + pad_s), pm.width + p);
  const double bottom = keep_min(std::ceil(bb + p + pad_s), pm.height + p);
  if (!(left < right) || !(top < bottom)) return Unit{};
  const uint32_t w = saturate_u32(right - left), h = saturate_u32(bottom - top);
  // Charged before the allocation, and in 64 bits so that the product cannot wrap. Reaching the
  // budget exactly still passes.
  st.shadow_pixels_used += static_cast<uint64_t>(w) * h;
  if (st.shadow_pixels_used > st.shadow_pixel_budget) {
    return err("shadows cover more than " + std::to_string(st.shadow_pixel_budget) + "px on one slide");
  }
  if (w == 0 || h == 0) return Unit{};
  Pixmap layer_pm = Pixmap::transparent(w, h);
  // D moves device (left, top) to the layer's pixel (0, 0). The caller's mask belongs to the
  // unshifted pixmap, so it waits for the final composite.
  agg::trans_affine D = P;
  D *= agg::trans_affine_translation(-left, -top);
  for (auto& layer : layers) {
    if (layer.fill && caster.fill) {
      auto paint = make_paint(*caster.fill, b.x, b.y, b.w, b.h, D);
      if (!paint) return err(std::move(paint.error()));
      fill_path(layer_pm, layer.path, false, *paint, D, nullptr);
    }
    if (layer.fill && caster.picture) {
      agg::trans_affine at = caster.placement;
      at *= D;
      if (caster.picture_clipped || !shadow.paths.empty()) {
        // The silhouette is cut to the layer's path.
        const Pixmap bounds{w, h, {}};
        MaskRef silhouette = clip_mask(bounds, layer.path, D, nullptr);
        if (silhouette) draw_picture(layer_pm, *caster.picture, at, silhouette.get());
      } else {
        draw_picture(layer_pm, *caster.picture, at, nullptr);
      }
    }
    if (layer.stroke) {
      if (auto drawn = stroke_path(layer_pm, layer.path, *layer.stroke, b, D, nullptr); !drawn) return drawn;
    }
  }
  const auto channel = [](float c) {
    return static_cast<uint32_t>(std::clamp(std::round(static_cast<double>(c) * 255.0), 0.0, 255.0));
  };
  const uint32_t R = channel(color->r), G = channel(color->g), B = channel(color->b);
  // Only the drawn alpha survives. Alpha 128 under a colour alpha of 0.5 becomes 64, and a red of
  // 200 is then stored as about 50, premultiplied.
  for (size_t i = 0; i < layer_pm.data.size(); i += 4) {
    const uint32_t a = static_cast<uint32_t>(std::clamp(std::round(layer_pm.data[i + 3] * static_cast<double>(color->a)), 0.0, 255.0));
    uint8_t* px = layer_pm.data.data() + i;
    if (a == 255) {
      px[0] = static_cast<uint8_t>(R), px[1] = static_cast<uint8_t>(G), px[2] = static_cast<uint8_t>(B), px[3] = 255;
    } else {
      px[0] = div255(R * a), px[1] = div255(G * a), px[2] = div255(B * a), px[3] = static_cast<uint8_t>(a);
    }
  }
  shadow_box_blur(layer_pm, r);
  composite(pm, layer_pm, saturate_i32(left), saturate_i32(top), mask);
  return Unit{};
}

}  // namespace qp::raster::painting
