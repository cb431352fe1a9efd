// The common content block of slides, layouts and masters (cSld: name, background, shape tree),
// the shape-tree walk, and the rule that replaces "group" fills with the fill of the nearest
// enclosing group that has a fill of its own.
//
// The walk uses an explicit stack of open containers (the tree, groups, chosen AlternateContent
// branches), so group nesting costs heap, not native stack, however deep the XML allows it to go.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/fill.h"
#include "model/relationship.h"
#include "model/shape_tree.h"
#include "model/slide.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::parse {

// The root element of a slide, layout or master part. Fails only with the budgets (shapes,
// paragraphs, runs); a missing cSld, bg or spTree gives empty or absent fields. Group fills that
// no enclosing group resolves are removed.
Result<model::CommonSlideData, PptxParseError> parse_common_slide_data(
    const xml::XmlElement& root, std::span<const model::Relationship> relationships,
    std::string_view part, xml::ParseBudget& budget);

// The nodes of a container (spTree, grpSp, a chosen AlternateContent branch, a diagram drawing's
// shape tree) in document order: sp and cxnSp as shapes, pic, graphicFrame, grpSp; AlternateContent
// branches are walked in place; everything else is skipped. Group fills of the nodes at the
// container's own level stay unresolved. The first error ends the walk.
Result<std::vector<model::ShapeNode>, PptxParseError> drawing_parse_shape_tree(
    const xml::XmlElement& container, std::span<const model::Relationship> relationships,
    std::string_view part, xml::ParseBudget& budget);

// One grpSp: counts one shape before anything else, then its members; members' group fills take
// the group's fill when it has one that is not itself a group fill.
Result<model::GroupShape, PptxParseError> drawing_parse_group_shape(
    const xml::XmlElement& group, std::span<const model::Relationship> relationships,
    std::string_view part, xml::ParseBudget& budget);

// Replaces every "group" fill of the shapes and pictures in `nodes` (and inside their groups, at
// any depth) with a copy of `fill`, or removes it without one. Graphic frames are left alone.
void resolve_group_fills(std::vector<model::ShapeNode>& nodes, const model::ShapeFill* fill);

}  // namespace qp::parse
