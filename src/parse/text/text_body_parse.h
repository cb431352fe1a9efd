// Text bodies (txBody of shapes and table cells) into TextBody: body properties, the body's own
// list style, and the paragraphs with their runs, fields and line breaks. This is where the
// paragraph and run budgets of an open are counted.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/text.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::parse {

// The children of a txBody. Fails only with the resource-limit errors "paragraphs" and "runs"
// naming `part`; everything else unusable gives an absent field.
Result<model::TextBody, PptxParseError> drawing_parse_text_body(
    const xml::XmlNodes& children, std::string_view part, xml::ParseBudget& budget);

// A span count (gridSpan, rowSpan): an optional "+" then digits, 1..4294967295; 1 for anything
// else, 0 and a missing attribute (or a missing child's inert element) included.
uint32_t xml_attr_span(const xml::XmlElement& element, std::string_view name);

}  // namespace qp::parse
