/*
 * Converts model fills and outlines into display paints and strokes, with colours resolved against
 * the theme. An empty result means there is nothing to draw, and callers skip that paint or
 * stroke. Line ends are sized from the finished stroke width, so the width has to be settled
 * before they are built.
 */
#include "render/shape_style.h"

#include <algorithm>
#include <cmath>

#include "render/scene_builder.h"

namespace qp::render {

std::optional<DisplayPaint> scene_fill_paint(const std::optional<model::ShapeFill>& fill, const model::Theme& theme) {
  if (!fill || fill->type == model::FillType::None) return std::nullopt;
  if (fill->gradient) {
    if (auto paint = scene_gradient_paint(*fill->gradient, theme)) return paint;
  }
  std::optional<std::string> color = scene_color_text(fill->color ? &*fill->color : nullptr, theme);
  if (!color) return std::nullopt;
  return DisplayPaint::solid(std::move(*color));
}

std::optional<DisplayStroke> scene_stroke_from_outline(const std::optional<model::ShapeOutline>& outline,
                                                       const model::Theme& theme) {
  if (!outline) return std::nullopt;
  DisplayStroke stroke;
  // A solid colour wins over a gradient here, the reverse of scene_fill_paint, which tries the
  // gradient first.
  if (std::optional<std::string> solid = scene_color_text(outline->color ? &*outline->color : nullptr, theme)) {
    stroke.color = std::move(*solid);
  } else if (outline->gradient) {
    std::optional<DisplayPaint> paint = scene_gradient_paint(*outline->gradient, theme);
    if (!paint) return std::nullopt;
    // The first stop also serves as the plain stroke colour beside the gradient paint. Reading
    // front() needs a gradient paint with at least one stop.
    stroke.color = std::get<DisplayPaint::Gradient>(paint->value).stops.front().color;
    stroke.paint = std::move(paint);
  } else {
    return std::nullopt;
  }
  stroke.width = 1.0f;
  // Widths are in EMU, 9525 to a pixel: 19050 gives 2. A missing, negative or non-finite width
  // keeps 1 px, while zero stays zero.
  if (outline->width && std::isfinite(*outline->width) && *outline->width >= 0) {
    stroke.width = static_cast<float>(*outline->width) / 9525.0f;
  }
  stroke.dashed = outline->style && *outline->style != "solid";
  stroke.join = outline->join;
  stroke.headEnd = scene_line_end(outline->headEnd, stroke.width);
  stroke.tailEnd = scene_line_end(outline->tailEnd, stroke.width);
  return stroke;
}

std::optional<DisplayLineEnd> scene_line_end(const std::optional<model::LineEnd>& end, float stroke_width) {
  if (!end || end->type == "none") return std::nullopt;
  static constexpr float kMinBase = 2.6456692f;
  // std::max would return a NaN first argument, hence the separate test. A 1 px stroke with "lg"
  // gives 5 * 2.6456692, about 13.2 px.
  const float base = std::isnan(stroke_width) ? kMinBase : std::max(stroke_width, kMinBase);
  auto factor = [](const std::optional<std::string>& size) {
    if (size && *size == "sm") return 2.0f;
    if (size && *size == "lg") return 5.0f;
    return 3.0f;
  };
  return DisplayLineEnd{end->type, factor(end->width) * base, factor(end->length) * base};
}

}  // namespace qp::render
