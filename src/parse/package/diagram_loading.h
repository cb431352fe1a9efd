// Diagram drawings: the ready-drawn shape tree of each diagram that a slide shows, read from its
// drawing part with the slide shape-tree parser under the open's budget. Best-effort: a drawing
// that is missing, unreadable, over a limit or empty is left out and never fails the open (what
// a failed parse counted stays counted).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "model/package.h"
#include "parse/parts/package_parts.h"
#include "xml/limits.h"

namespace qp::parse {

// Appends the drawing part path of every diagram frame that has one, in document order, a
// group's members before its next sibling.
void collect_diagram_drawing_paths(const std::vector<model::ShapeNode>& shapes,
                                   std::vector<std::string>& out);

// The drawings of the slides' diagrams, each part read once, in byte order of the paths.
std::vector<model::DiagramDrawing> package_load_diagram_drawings(
    const PartMap& parts, std::span<const model::Slide> slides,
    const model::RelationshipMap& relationships, xml::ParseBudget& budget);

}  // namespace qp::parse
