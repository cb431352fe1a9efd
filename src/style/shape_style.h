// Fill and outline of a shape through its chain (own node, layout placeholder, master
// placeholder, nearest first) and the theme's style lists: what the slide scene paints and
// strokes, before any colour is resolved.
#pragma once

#include <optional>
#include <span>

#include "model/fill.h"
#include "model/outline.h"
#include "model/shape_tree.h"
#include "model/theme.h"

namespace qp::style {

// Up to three model nodes, nearest first; absent members are null. Only shape and picture
// nodes take part in fill and outline resolution.
using ShapeChain = std::span<const model::ShapeNode* const>;

// The nearest node's own fill decides first: its disabled fill gives "none", then its explicit
// fill, then its style's fill reference. Otherwise the first farther node that disables the fill
// gives "none", else the first explicit fill; failing both, the first fill reference resolved
// through the theme; else none.
std::optional<model::ShapeFill> shape_chain_fill(ShapeChain chain, const model::ThemeFormatScheme& scheme,
                                                 const model::Theme& theme);

// The base outline from the first line reference, then every node's own outline merged over
// it from the farthest node to the nearest (a disabled line resets it to the empty outline).
std::optional<model::ShapeOutline> shape_chain_outline(ShapeChain chain, const model::ThemeFormatScheme& scheme,
                                                       const model::Theme& theme);

// Own members over inherited ones; colour and gradient are taken as a pair.
model::ShapeOutline outline_merge(const model::ShapeOutline& own, const model::ShapeOutline* inherited);
inline model::ShapeOutline outline_from_own(const model::ShapeOutline& own) {
  return outline_merge(own, nullptr);
}

// Member-wise equality with floating-point comparison (a NaN member never equals).
bool outline_equals(const model::ShapeOutline& a, const model::ShapeOutline& b);
bool gradient_stops_equal(const model::GradientFill& a, const model::GradientFill& b);

// The outline of a snapshot record over its chain result `chain_outline`.
std::optional<model::ShapeOutline> outline_of_record(const model::ShapeOutline* record_outline,
                                                     const model::ShapeOutline* source_outline,
                                                     const std::optional<model::ShapeOutline>& chain_outline);

}  // namespace qp::style
