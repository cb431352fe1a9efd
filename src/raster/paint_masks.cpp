#include "raster/paint_masks.h"

#include <agg_conv_curve.h>
#include <agg_conv_transform.h>

#include <limits>

namespace qp::raster::painting {

namespace {

bool same_transform(const double a[6], const agg::trans_affine& m) {
  return a[0] == m.sx && a[1] == m.shy && a[2] == m.shx && a[3] == m.sy && a[4] == m.tx && a[5] == m.ty;
}

}  // namespace

// The coverage mask of an outline under a transform, combined with the outer mask; none when
// the outline lies wholly off the pixmap or the transform is unusable. Only the rectangle of
// pixels the outline (and the outer mask) can reach is stored.
MaskRef clip_mask(const Pixmap& pm, agg::path_storage& outline, const agg::trans_affine& mtx, const Mask* outer) {
  if (!transform_finite(mtx)) return nullptr;
  agg::conv_curve<agg::path_storage> curve(outline);
  agg::conv_transform<agg::conv_curve<agg::path_storage>, const agg::trans_affine> t(curve, mtx);
  double l = std::numeric_limits<double>::infinity(), top = l, r = -l, b = -l;
  t.rewind(0);
  double vx = 0, vy = 0;
  unsigned cmd = 0;
  while (!agg::is_stop(cmd = t.vertex(&vx, &vy))) {
    if (!agg::is_vertex(cmd)) continue;
    if (!std::isfinite(vx) || !std::isfinite(vy)) return nullptr;
    l = std::min(l, vx);
    r = std::max(r, vx);
    top = std::min(top, vy);
    b = std::max(b, vy);
  }
  if (!(r > 0) || !(b > 0) || l >= pm.width || top >= pm.height) return nullptr;
  auto mask = std::make_shared<Mask>();
  mask->left = static_cast<uint32_t>(std::max(0.0, std::floor(l)));
  mask->top = static_cast<uint32_t>(std::max(0.0, std::floor(top)));
  mask->right = static_cast<uint32_t>(std::min<double>(pm.width, std::ceil(r) + 1));
  mask->bottom = static_cast<uint32_t>(std::min<double>(pm.height, std::ceil(b) + 1));
  if (outer) {
    mask->left = std::max(mask->left, outer->left);
    mask->top = std::max(mask->top, outer->top);
    mask->right = std::min(mask->right, outer->right);
    mask->bottom = std::min(mask->bottom, outer->bottom);
  }
  if (mask->left >= mask->right || mask->top >= mask->bottom) {
    // Nothing of the outline shows through the outer mask: an empty mask paints nothing.
    mask->left = mask->top = mask->right = mask->bottom = 0;
    return mask;
  }
  const uint32_t span = mask->right - mask->left;
  mask->bytes.assign(static_cast<size_t>(span) * (mask->bottom - mask->top), 0);
  const PixelBox box{mask->left, mask->top, mask->right, mask->bottom};
  Mask& m = *mask;
  sweep(
      pm.width, pm.height, t, false,
      [&](uint32_t x, uint32_t y, uint8_t cover) {
        m.bytes[static_cast<size_t>(y - m.top) * span + (x - m.left)] = cover;
      },
      &box);
  if (outer) {
    for (uint32_t y = m.top; y < m.bottom; ++y) {
      uint8_t* row = m.bytes.data() + static_cast<size_t>(y - m.top) * span;
      for (uint32_t x = m.left; x < m.right; ++x) {
        uint8_t& v = row[x - m.left];
        if (v == 0) continue;
        const unsigned p = static_cast<unsigned>(outer->at(x, y)) * v + 128;
        v = static_cast<uint8_t>((p + (p >> 8)) >> 8);
      }
    }
  }
  return mask;
}

MaskRef clip_to_box(const Pixmap& pm, const render::PrimitiveBox& box, const agg::trans_affine& mtx,
                    const Mask* outer) {
  if (!valid_rect(box.x, box.y, box.w, box.h)) return nullptr;
  agg::path_storage outline = rect_path(box.x, box.y, box.w, box.h);
  return clip_mask(pm, outline, mtx, outer);
}

// The clip mask of a shape's clip outline: the cached one when the outline, box and transform
// match and there is no outer mask; otherwise built (and cached when there is no outer mask).
MaskRef shape_clip(Pixmap& pm, PainterState& st, const render::DisplayPath& clip, const render::PrimitiveBox& b,
                   const agg::trans_affine& mtx, const Mask* outer) {
  ClipMaskCache& cache = st.clip_cache;
  if (!outer && cache.mask && cache.x == b.x && cache.y == b.y && cache.w == b.w && cache.h == b.h &&
      same_transform(cache.transform, mtx) && cache.commands == clip) {
    return cache.mask;
  }
  auto clip_path = path_from_commands(clip, b.x, b.y, b.w, b.h);
  if (!clip_path) return nullptr;
  MaskRef mask = clip_mask(pm, *clip_path, mtx, outer);
  if (mask && !outer) {
    cache.commands = clip;
    cache.x = b.x, cache.y = b.y, cache.w = b.w, cache.h = b.h;
    const double m[6] = {mtx.sx, mtx.shy, mtx.shx, mtx.sy, mtx.tx, mtx.ty};
    std::copy(m, m + 6, cache.transform);
    cache.mask = mask;
    ++cache.built;
  }
  return mask;
}

}  // namespace qp::raster::painting
