// Clip masks: the coverage of an outline under a transform, cut to an outer mask, and the
// clip of a shape's own clip outline with the one-entry cache that consecutive shapes share.
#pragma once

#include "raster/paint_pixels.h"

namespace qp::raster::painting {

// The coverage mask of an outline under a transform, combined with the outer mask; none when
// the outline lies wholly off the pixmap or the transform is unusable. Only the rectangle of
// pixels the outline (and the outer mask) can reach is stored.
MaskRef clip_mask(const Pixmap& pm, agg::path_storage& outline, const agg::trans_affine& mtx, const Mask* outer);

MaskRef clip_to_box(const Pixmap& pm, const render::PrimitiveBox& box, const agg::trans_affine& mtx,
                    const Mask* outer);

// The clip mask of a shape's clip outline: the cached one when the outline, box and transform
// match and there is no outer mask; otherwise built (and cached when there is no outer mask).
MaskRef shape_clip(Pixmap& pm, PainterState& st, const render::DisplayPath& clip, const render::PrimitiveBox& b,
                   const agg::trans_affine& mtx, const Mask* outer);

}  // namespace qp::raster::painting
