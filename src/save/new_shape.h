// New shape and picture elements: a p:sp with a non-visual block, preset geometry, offset and
// size, optional fill, outline and text body; or a p:pic whose image becomes a new media part
// ("ppt/media/image{n}.{ext}", numbered per extension), with its content type made known to
// "[Content_Types].xml" and an image relationship from the slide to it.
//
// The builder returns the element and never places it. Everything it stores goes through the
// save's PartStore, so later writers of the same save see the new parts.
#pragma once

#include <optional>
#include <string_view>

#include "base/parse_error.h"
#include "base/result.h"
#include "save/save_services.h"
#include "xml/tree.h"

namespace qp::save {

// Takes the next id from the allocator: "the shape id space is exhausted" when it has none.
Result<uint32_t, PptxParseError> shape_id_allocate(ShapeIdAllocator& ids, std::string_view part);

// Builds the element of one new shape or picture (a record with media bytes). Fails as "could not
// write {part}: ..." with "unsupported geometry {} for a new shape" (geometry group or
// custom), "the shape id space is exhausted", or, under the part name "media", "unsupported
// image type {}"; the errors of the fill writer and of reading "[Content_Types].xml" and the
// slide's relationship part come back unchanged. A picture's parts are stored before its id is
// taken; on failure the caller abandons the whole save.
Result<xml::XmlElement, PptxParseError> shape_element_create(const NewShape& shape,
                                                             ShapeWriteContext& context);

}  // namespace qp::save
