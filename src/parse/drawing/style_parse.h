// The style block of a shape (fillRef, lnRef, fontRef) into ShapeStyle, with the flags that say
// where the shape's own properties switch a style reference off.
#pragma once

#include <optional>

#include "model/style.h"
#include "xml/tree.h"

namespace qp::parse {

// idx as an unsigned 32-bit decimal (0 when absent or unreadable) and the first colour child.
model::StyleReference drawing_parse_style_reference(const xml::XmlElement& element);

// `style` and `sp_pr` of one shape; either may be the inert element of a missing child.
// fillDisabled: spPr holds a pattFill. lineDisabled: spPr's ln has a noFill/pattFill/blipFill/
// grpFill before any solid or gradient fill, or only a gradFill without stops. None when nothing
// is referenced or switched off.
std::optional<model::ShapeStyle> drawing_parse_shape_style(const xml::XmlElement& style,
                                                           const xml::XmlElement& sp_pr);

}  // namespace qp::parse
