// Readers of a shape-properties block (spPr, grpSpPr, tcPr) that the shape, picture, group and
// table-cell parsers share.
#pragma once

#include <optional>
#include <span>

#include "model/fill.h"
#include "model/outline.h"
#include "model/picture_fill.h"
#include "model/relationship.h"
#include "model/transform.h"
#include "parse/shapes/preset_geometry_parse.h"
#include "xml/tree.h"

namespace qp::parse {

// The first child of `properties` for which the fill parser yields a fill; none without one (so
// for the inert element of a missing child).
std::optional<model::ShapeFill> drawing_first_fill(const xml::XmlElement& properties);

// The picture fill of the first fill element among the children (when it is a blipFill).
std::optional<model::PictureFill> drawing_first_picture_fill(
    const xml::XmlElement& properties, std::span<const model::Relationship> relationships);

// The outline of spPr: none without ln, and none when ln holds a noFill (an explicitly empty
// line).
std::optional<model::ShapeOutline> drawing_shape_outline(const xml::XmlElement& sp_pr);

// The extent of spPr/xfrm/ext when cx and cy are both present and at least 1.
std::optional<GeometryBox> drawing_shape_box(const xml::XmlElement& xfrm);
// The same extent from the transform read of that xfrm (`drawing_parse_transform`), whose size
// is 0 wherever cx or cy is absent or unreadable: a shape whose transform is read already need
// not read its extent again.
std::optional<GeometryBox> drawing_shape_box(const model::ShapeTransform& transform);

// The resolved target of the first relationship with this id, when there is one.
std::optional<std::string> relationship_target(std::span<const model::Relationship> relationships,
                                               std::string_view id);

}  // namespace qp::parse
