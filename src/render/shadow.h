// The outer shadow of a shape, picture, frame or text as the display list records it: colour,
// blur, offset and scale in pixels, with the scale folded into the offset so that the painter
// scales about the slide origin.
#pragma once

#include <optional>

#include "model/effects.h"
#include "model/theme.h"
#include "render/display_list.h"

namespace qp::render {

struct ShadowPlacement {
  float x = 0, y = 0, w = 0, h = 0;  // the shape's box, px
  bool flipH = false, flipV = false;
  float sx = 0, sy = 0;     // pixels per EMU
  float rotationDeg = 0;
};

// None without a shadow, without a colour, for a fully transparent colour or a zero scale.
std::optional<DisplayShadow> scene_shadow_offset(const model::OuterShadow* shadow, const model::Theme& theme,
                                                 const ShadowPlacement& placement);

}  // namespace qp::render
