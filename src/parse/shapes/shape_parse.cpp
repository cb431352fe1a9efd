/*
 * Reads a shape or connector into one shape node, in stages that share their lookups. One pass
 * over the element finds its parts, and a second over spPr finds the elements from which the
 * transform, paths, geometry name and adjust values are read. An absent part is replaced by an
 * inert empty element, except txBody, whose absence skips the text stage.
 */
#include "parse/shapes/shape_parse.h"

#include "parse/drawing/effects_parse.h"
#include "parse/drawing/style_parse.h"
#include "parse/shapes/common_properties.h"
#include "parse/shapes/custom_path_parse.h"
#include "parse/shapes/preset_geometry_parse.h"
#include "parse/shapes/shape_properties.h"
#include "parse/text/text_body_parse.h"
#include "parse/xml_search.h"

namespace qp::parse {

Result<model::Shape, PptxParseError> drawing_parse_shape(
    const xml::XmlElement& element, std::span<const model::Relationship> relationships,
    std::string_view part, xml::ParseBudget& budget) {
  if (auto st = budget.count_shape(part); !st) return err(std::move(st).error());

  // Every shape of a slide is read: its parts are found in one pass over its children.
  static constexpr std::array<std::string_view, 5> kParts = {"spPr", "nvSpPr", "nvCxnSpPr", "style",
                                                             "txBody"};
  // The bindings take their elements by position, so their order must stay that of kParts.
  const auto [sp_pr_found, nv_sp_pr, nv_cxn_sp_pr, style, tx_body] = children_named(element, kParts);
  model::Shape shape;
  const xml::XmlElement& sp_pr = element_or_empty(sp_pr_found);
  // The geometry's elements, found once for the reads of the transform, geometry and paths.
  const GeometryElements geometry = drawing_geometry_elements(sp_pr);
  const xml::XmlElement& xfrm = element_or_empty(geometry.xfrm);
  shape.paths = drawing_parse_custom_paths(geometry);
  const xml::XmlElement& non_visual = element_or_empty(nv_sp_pr != nullptr ? nv_sp_pr : nv_cxn_sp_pr);
  shape.common = drawing_parse_common_properties(non_visual, xfrm);
  shape.geometry = drawing_geometry_name(geometry);
  // Tells a real preset from the rect default, which drawing_geometry_name also returns when spPr
  // has no geometry element.
  shape.hasPresetGeometry = geometry.preset != nullptr;
  // Relies on shape.common being filled already, since the box comes from its transform.
  shape.adjustValues = drawing_parse_adjust_values(geometry, drawing_shape_box(shape.common.transform));

  shape.fill = drawing_first_fill(sp_pr);
  shape.pictureFill = drawing_first_picture_fill(sp_pr, relationships);
  shape.outline = drawing_shape_outline(sp_pr);
  shape.effects = drawing_parse_effects(sp_pr.children);
  shape.style = drawing_parse_shape_style(element_or_empty(style), sp_pr);

  if (tx_body != nullptr) {
    auto text = drawing_parse_text_body(tx_body->children, part, budget);
    // A text failure drops the whole shape, although its other fields are complete by now.
    if (!text) return err(std::move(text).error());
    shape.text = std::move(text).value();
  }
  return shape;
}

}  // namespace qp::parse
