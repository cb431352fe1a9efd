// The fields every shape-tree node shares: identity and placeholder from the kind's non-visual
// properties element (cNvPr, nvPr/ph), and placement from its transform element (xfrm).
#pragma once

#include "model/shape_common.h"
#include "xml/tree.h"

namespace qp::parse {

// `non_visual` is the kind's nvSpPr / nvCxnSpPr / nvPicPr / nvGraphicFramePr / nvGrpSpPr, and
// `transform` its xfrm; either may be the inert element of a missing child. Never fails: missing
// or malformed values take defaults (id 0, empty name, no description, not hidden, no
// placeholder, a zero transform).
model::ShapeCommon drawing_parse_common_properties(const xml::XmlElement& non_visual,
                                                   const xml::XmlElement& transform);

// The transform alone (the second half of drawing_parse_common_properties).
model::ShapeTransform drawing_parse_transform(const xml::XmlElement& transform);

}  // namespace qp::parse
