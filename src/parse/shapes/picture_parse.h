// Pictures (pic) into picture nodes: the image reference of blipFill resolved to its media part,
// the crop and colour effects, and the shape properties of spPr and style. Also used for the
// fallback picture of an embedded object.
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

// Counts one shape first; the shape budget is the only error. A missing or broken image
// reference leaves relationshipId or mediaPartPath absent.
Result<model::Picture, PptxParseError> drawing_parse_picture(
    const xml::XmlElement& element, std::span<const model::Relationship> relationships,
    std::string_view part, xml::ParseBudget& budget);

}  // namespace qp::parse
