// Graphic frames (graphicFrame) into graphic-frame nodes: a table parsed in full, a chart or
// diagram recorded as references to their parts, or any other payload by its graphic-data URI
// (with the fallback picture of an embedded OLE object).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/relationship.h"
#include "model/shape_tree.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::parse {

// The graphic-data URI of embedded OLE objects.
inline constexpr std::string_view kOleObjectGraphicDataUri =
    "http://schemas.openxmlformats.org/presentationml/2006/ole";

// Counts one shape first. Fails with the shape budget, the text budgets of table cells, or the
// shape budget of an embedded object's fallback picture.
Result<model::GraphicFrame, PptxParseError> drawing_parse_graphic_frame(
    const xml::XmlElement& element, std::span<const model::Relationship> relationships,
    std::string_view part, xml::ParseBudget& budget);

// The drawing part of a diagram whose relIds element is `rel_ids`: the diagramDrawing
// relationship whose target file name carries the same number as the data part's
// ("data2.xml" pairs with "drawing2.xml").
std::optional<std::string> diagram_drawing_part_path(
    const xml::XmlElement& rel_ids, std::span<const model::Relationship> relationships);

}  // namespace qp::parse
