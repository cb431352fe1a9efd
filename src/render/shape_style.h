// Fill and outline of a shape through its chain (own node, layout placeholder, master
// placeholder, nearest first) and the theme's style lists, and their display-list forms: paint,
// stroke and line ends. The picture and frame builders share the stroke and line-end operations.
#pragma once

#include <optional>
#include <span>

#include "model/fill.h"
#include "model/outline.h"
#include "model/shape_tree.h"
#include "model/theme.h"
#include "render/display_list.h"

namespace qp::render {

// Up to three model nodes, nearest first; absent members are null. Only shape and picture
// nodes take part in fill and outline resolution.
using SceneChain = std::span<const model::ShapeNode* const>;

// The nearest node's own fill decides first: its disabled fill gives "none", then its explicit
// fill, then its style's fill reference. Otherwise the first farther node that disables the fill
// gives "none", else the first explicit fill; failing both, the first fill reference resolved
// through the theme; else none.
std::optional<model::ShapeFill> scene_resolve_fill(SceneChain chain, const model::ThemeFormatScheme& scheme,
                                                   const model::Theme& theme);

// The paint of a fill: none for no fill or "none"; the gradient when it has a usable stop; else
// the solid colour.
std::optional<DisplayPaint> scene_fill_paint(const std::optional<model::ShapeFill>& fill, const model::Theme& theme);

// The base outline from the first line reference, then every node's own outline merged over
// it from the farthest node to the nearest (a disabled line resets it to the empty outline).
std::optional<model::ShapeOutline> scene_resolve_outline(SceneChain chain, const model::ThemeFormatScheme& scheme,
                                                         const model::Theme& theme);

// Own members over inherited ones; colour and gradient are taken as a pair.
model::ShapeOutline scene_merge_outline(const model::ShapeOutline& own, const model::ShapeOutline* inherited);
inline model::ShapeOutline scene_outline_from_own(const model::ShapeOutline& own) {
  return scene_merge_outline(own, nullptr);
}

// Member-wise equality with floating-point comparison (a NaN member never equals).
bool scene_outline_equals(const model::ShapeOutline& a, const model::ShapeOutline& b);
bool scene_gradient_stops_equal(const model::GradientFill& a, const model::GradientFill& b);

// The outline of a snapshot record over its chain result `chain_outline`.
std::optional<model::ShapeOutline> scene_record_outline(const std::optional<model::ShapeOutline>& record_outline,
                                                        const model::ShapeOutline* source_outline,
                                                        const std::optional<model::ShapeOutline>& chain_outline);

// The stroke of an outline: none without a colour or a usable gradient.
std::optional<DisplayStroke> scene_stroke_from_outline(const std::optional<model::ShapeOutline>& outline,
                                                       const model::Theme& theme);

// An arrow head sized from the stroke width (at least 2.6456692 px): factor 2 for "sm", 5 for
// "lg", 3 otherwise; none for no end or type "none".
std::optional<DisplayLineEnd> scene_line_end(const std::optional<model::LineEnd>& end, float stroke_width);

}  // namespace qp::render
