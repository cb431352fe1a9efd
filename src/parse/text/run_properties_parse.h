// Character formatting (rPr, endParaRPr, defRPr) into RunProperties, storing only what the
// element states.
#pragma once

#include <optional>
#include <vector>

#include "model/color.h"
#include "model/text.h"
#include "xml/tree.h"

namespace qp::parse {

// A run-properties element, or null for the all-absent record. Never fails: each unusable
// attribute or child leaves its field absent.
model::RunProperties drawing_parse_run_properties(const xml::XmlElement* element);

// The character formatting alone, as `drawing_parse_run_properties` reads it: size, spacing,
// baseline, bold, italic, underline, caps, typeface and colour. The language, hyperlink and
// effects stay absent.
model::RunProperties drawing_parse_run_formatting(const xml::XmlElement* element);

// The children of a gradFill: the colour of its first stop by position (stable, so stops at equal
// positions keep document order); none without stops.
std::optional<model::ColorValue> drawing_parse_gradient_fill_option(
    const xml::XmlNodes& children);

}  // namespace qp::parse
