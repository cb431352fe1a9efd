/*
 * Turns one pic element into a picture node in a straight pass over its blipFill, spPr, nvPicPr
 * and style children. The geometry elements of spPr are searched for once, and the result feeds
 * the transform, the geometry name and the adjust values. The transform has to be read before the
 * adjust values, which take their box from it.
 */
#include "parse/shapes/picture_parse.h"

#include "parse/drawing/effects_parse.h"
#include "parse/drawing/picture_fill_parse.h"
#include "parse/drawing/style_parse.h"
#include "parse/shapes/common_properties.h"
#include "parse/shapes/preset_geometry_parse.h"
#include "parse/shapes/shape_properties.h"
#include "parse/xml_search.h"

namespace qp::parse {

Result<model::Picture, PptxParseError> drawing_parse_picture(
    const xml::XmlElement& element, std::span<const model::Relationship> relationships,
    std::string_view part, xml::ParseBudget& budget) {
  // Counting first means a picture over the budget fails before its content is read.
  if (auto st = budget.count_shape(part); !st) return err(std::move(st).error());

  model::Picture picture;
  const xml::XmlElement& sp_pr = element.child("spPr");
  const xml::XmlElement& blip_fill = element.child("blipFill");
  const GeometryElements geometry = drawing_geometry_elements(sp_pr);
  const xml::XmlElement& xfrm = element_or_empty(geometry.xfrm);
  const xml::XmlElement& blip = blip_fill.child("blip");

  // The two fields are set separately: an id whose relationship gives no target still leaves
  // relationshipId filled.
  if (auto id = drawing_blip_relationship_id(blip, relationships)) {
    picture.relationshipId = std::string(*id);
    picture.mediaPartPath = relationship_target(relationships, *id);
  }
  picture.common = drawing_parse_common_properties(element.child("nvPicPr"), xfrm);

  picture.crop = drawing_parse_crop(blip_fill.child("srcRect"));
  picture.fillRect = drawing_parse_crop(blip_fill.child("stretch").child("fillRect"));
  for (const xml::XmlNode& node : blip.children) {
    const xml::XmlElement* child = node.element();
    if (!child) continue;
    if (auto effect = drawing_parse_blip_effect(*child)) picture.effects.push_back(std::move(*effect));
  }

  picture.geometry = drawing_geometry_name(geometry);
  // Without a box, which needs a width and height of at least 1, guides with a dimension are
  // dropped.
  picture.adjustValues = drawing_parse_adjust_values(geometry, drawing_shape_box(picture.common.transform));
  picture.fill = drawing_first_fill(sp_pr);
  picture.outline = drawing_shape_outline(sp_pr);
  picture.shapeEffects = drawing_parse_effects(sp_pr.children);
  picture.style = drawing_parse_shape_style(element.child("style"), sp_pr);
  return picture;
}

}  // namespace qp::parse
