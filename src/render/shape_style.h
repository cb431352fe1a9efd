// The display-list forms of a shape's fill and outline (resolved through its chain by
// style/shape_style.h): paint, stroke and line ends. The picture and frame builders share the
// stroke and line-end operations.
#pragma once

#include <optional>

#include "model/fill.h"
#include "model/outline.h"
#include "model/theme.h"
#include "render/display_list.h"

namespace qp::render {

// The paint of a fill: none for no fill or "none"; the gradient when it has a usable stop; else
// the solid colour.
std::optional<DisplayPaint> scene_fill_paint(const std::optional<model::ShapeFill>& fill, const model::Theme& theme);

// The stroke of an outline: none without a colour or a usable gradient.
std::optional<DisplayStroke> scene_stroke_from_outline(const std::optional<model::ShapeOutline>& outline,
                                                       const model::Theme& theme);

// An arrow head sized from the stroke width (at least 2.6456692 px): factor 2 for "sm", 5 for
// "lg", 3 otherwise; none for no end or type "none".
std::optional<DisplayLineEnd> scene_line_end(const std::optional<model::LineEnd>& end, float stroke_width);

}  // namespace qp::render
