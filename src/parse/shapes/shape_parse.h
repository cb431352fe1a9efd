// Shapes and connectors (sp, cxnSp) into shape nodes: common fields, geometry, fill, picture
// fill, line, effects, style references and text. A connector is an ordinary shape whose geometry
// is its preset; its connection targets are not read.
#pragma once

#include <span>
#include <string_view>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/relationship.h"
#include "model/shape_tree.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::parse {

// Counts one shape first. Fails only with the shape budget or the text budgets of its body.
Result<model::Shape, PptxParseError> drawing_parse_shape(
    const xml::XmlElement& element, std::span<const model::Relationship> relationships,
    std::string_view part, xml::ParseBudget& budget);

}  // namespace qp::parse
