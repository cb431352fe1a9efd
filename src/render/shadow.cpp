/*
 * Converts a model shadow to pixels in three steps: the offset from direction and distance, its
 * turn with the shape, and the scale about an anchor on the box. A colour or scale that would
 * leave nothing to draw ends the work early.
 */
#include "render/shadow.h"

#include <cmath>

#include "render/scene_builder.h"

namespace qp::render {

std::optional<DisplayShadow> scene_shadow_offset(const model::OuterShadow* shadow, const model::Theme& theme,
                                                 const ShadowPlacement& p) {
  if (!shadow) return std::nullopt;
  std::optional<std::string> color = scene_color_text(shadow->color ? &*shadow->color : nullptr, theme);
  if (!color) return std::nullopt;
  // Nine characters means "#RRGGBBAA", so positions 7 and 8 hold the alpha.
  if (color->size() == 9 && color->compare(7, 2, "00") == 0) return std::nullopt;

  // Directions count 60000 to the degree: 5400000 is 90 degrees, straight down.
  const double angle = static_cast<double>(shadow->direction) / 60000.0 * 0.017453292519943295;
  const double distance = static_cast<double>(shadow->distance);
  float dx = static_cast<float>(std::cos(angle) * distance) * p.sx;
  float dy = static_cast<float>(std::sin(angle) * distance) * p.sy;
  if (shadow->rotateWithShape) {
    // Flips must precede the rotation; the reverse order would turn the offset the wrong way.
    if (p.flipH) dx = -dx;
    if (p.flipV) dy = -dy;
    const float r = p.rotationDeg * (static_cast<float>(M_PI) / 180.0f);
    const float c = std::cos(r), s = std::sin(r);
    const float rx = c * dx - s * dy;
    const float ry = s * dx + c * dy;
    dx = rx;
    dy = ry;
  }
  float scale_x = static_cast<float>(shadow->scaleX);
  float scale_y = static_cast<float>(shadow->scaleY);
  if (!std::isfinite(scale_x)) scale_x = 1;
  if (!std::isfinite(scale_y)) scale_y = 1;
  if (scale_x == 0 || scale_y == 0) return std::nullopt;

  const std::string& a = shadow->alignment;
  float ax = p.x + p.w * 0.5f;
  if (a == "l" || a == "tl" || a == "bl") {
    ax = p.x;
  } else if (a == "r" || a == "tr" || a == "br") {
    ax = p.x + p.w;
  }
  float ay = p.y + p.h;
  if (a == "t" || a == "tl" || a == "tr") {
    ay = p.y;
  } else if (a == "l" || a == "r" || a == "ctr") {
    ay = p.y + p.h * 0.5f;
  }
  DisplayShadow out;
  out.color = std::move(*color);
  out.blur = scene_clamp_px((p.sx + p.sy) * static_cast<float>(shadow->blurRadius) * 0.5f);
  // Scaling about ax equals scaling about 0 plus (1 - scale) * ax: scale 1.5 with ax = 100 adds
  // -50.
  out.dx = scene_clamp_px(dx + (1 - scale_x) * ax);
  out.dy = scene_clamp_px(dy + (1 - scale_y) * ay);
  out.scaleX = scale_x;
  out.scaleY = scale_y;
  return out;
}

}  // namespace qp::render
