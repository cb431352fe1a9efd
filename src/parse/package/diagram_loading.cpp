/*
 * Gathers the drawing part paths from the slides' shape trees, removes repeats, and parses each
 * part into a shape list stored under its path. Parsing draws on the caller's budget, so parts
 * read earlier leave less for later ones.
 */
#include "parse/package/diagram_loading.h"

#include <algorithm>
#include <utility>

#include "model/tree_walk.h"
#include "parse/shapes/shape_tree_parse.h"
#include "parse/xml_search.h"
#include "xml/reader.h"

namespace qp::parse {

void collect_diagram_drawing_paths(const std::vector<model::ShapeNode>& shapes,
                                   std::vector<std::string>& out) {
  model::shape_tree_for_each(shapes, [&](const model::ShapeNode& node) {
    const model::GraphicFrame* frame = node.graphic_frame();
    // Not every node is a graphic frame and not every frame holds a diagram, so both steps may
    // give null.
    const auto* diagram = frame ? std::get_if<model::GraphicFrameData::DiagramRef>(&frame->data.value) : nullptr;
    if (diagram && diagram->drawingPartPath) out.push_back(*diagram->drawingPartPath);
  });
}

std::vector<model::DiagramDrawing> package_load_diagram_drawings(
    const PartMap& parts, std::span<const model::Slide> slides,
    const model::RelationshipMap& relationships, xml::ParseBudget& budget) {
  std::vector<std::string> paths;
  for (const model::Slide& slide : slides) collect_diagram_drawing_paths(slide.shapes, paths);
  // Removing repeats with unique works only on neighbours, so the sort must come first.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

  std::vector<model::DiagramDrawing> drawings;
  for (const std::string& path : paths) {
    auto bytes = part_map_find(parts, path);
    if (!bytes) continue;
    auto root = xml::xml_parse_part(*bytes, path, budget);
    if (!root) continue;
    // The shape tree is searched for at any depth below the root.
    const xml::XmlElement* tree = xml_first_descendant(*root, "spTree");
    if (!tree) continue;
    auto shapes =
        drawing_parse_shape_tree(*tree, package_part_relationships(relationships, path), path, budget);
    if (!shapes || shapes->empty()) continue;
    drawings.push_back({path, std::move(shapes).value()});
  }
  return drawings;
}

}  // namespace qp::parse
