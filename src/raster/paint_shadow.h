// Shadows: a primitive's layers drawn under the shadow's offset and scale, coloured, blurred
// and composited under the primitive, within the slide's shadow pixel budget.
#pragma once

#include "raster/paint_pixels.h"

namespace qp::raster::painting {

// What casts a shadow: the primitive's box, outline and stroke, and what it fills with — a
// shape's paint, or a picture's pixels under their placement.
struct ShadowCaster {
  const render::PrimitiveBox* box = nullptr;
  const agg::path_storage* outline = nullptr;
  const render::DisplayStroke* stroke = nullptr;
  const render::DisplayPaint* fill = nullptr;  // shapes
  const Pixmap* picture = nullptr;             // pictures, with their placement in slide pixels
  agg::trans_affine placement;
  bool picture_clipped = false;  // cropped or with an outline of its own
};

// Paints a primitive's shadow: its layers' coverage under the shadow's offset and scale,
// coloured, blurred and composited under the primitive.
Status<std::string> paint_shadow(Pixmap& pm, PainterState& st, const render::DisplayShadow& shadow,
                                 const ShadowCaster& caster, const agg::trans_affine& mtx, const Mask* mask);

}  // namespace qp::raster::painting
