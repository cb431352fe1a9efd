// Lines (ln) into ShapeOutline, with their arrow heads.
#pragma once

#include "model/outline.h"
#include "xml/tree.h"

namespace qp::parse {

// Always a value. An ln with a noFill child gives the outline with every field absent (its width
// is dropped too); a pattern or picture line fill leaves colour and gradient absent. The width is
// any finite number as written (no range check).
model::ShapeOutline drawing_parse_line(const xml::XmlElement& ln);

// headEnd or tailEnd: type ("none" when absent), w and len, each as written.
model::LineEnd drawing_parse_line_end(const xml::XmlElement& element);

}  // namespace qp::parse
