// Fill elements (noFill, solidFill, gradFill, blipFill, grpFill; pattFill has no model form)
// into ShapeFill, and the gradient readers that lines and text share.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "model/fill.h"
#include "xml/tree.h"

namespace qp::parse {

// True for the six fill element names: noFill, solidFill, gradFill, blipFill, pattFill, grpFill
// (the fill choice of shape properties in parse/child_order.h).
bool drawing_is_fill_element(std::string_view local_name);

// One fill element; none for pattFill and for anything that is not a fill. A blipFill gives
// type "picture" only (the picture is read by drawing_parse_blip_fill).
std::optional<model::ShapeFill> drawing_parse_fill(const xml::XmlElement& element);

// The children of a gradFill: a "gradient" fill, always, possibly without stops.
model::ShapeFill drawing_parse_gradient_fill(const xml::XmlNodes& children);

// One gs element: pos must read as a finite number in 0..100000 and a colour child must yield a
// colour; otherwise none.
std::optional<model::GradientStop> drawing_parse_gradient_stop(const xml::XmlElement& gs);

// The gradient of the first gradFill among `children`, when it has at least one stop.
std::optional<model::GradientFill> drawing_parse_gradient_child(
    const xml::XmlNodes& children);

}  // namespace qp::parse
