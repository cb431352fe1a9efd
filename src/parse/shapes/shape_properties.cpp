/*
 * Picks single properties out of a shape's property block, or a target out of its relationships.
 * Absence is reported as an empty optional, so a caller can pass the inert element of a missing
 * child without checking it first. The two fill readers both scan in document order but differ in
 * when they stop.
 */
#include "parse/shapes/shape_properties.h"

#include "parse/attr_readers.h"
#include "parse/drawing/fill_parse.h"
#include "parse/drawing/line_parse.h"
#include "parse/drawing/picture_fill_parse.h"
#include "parse/parts/relationships.h"

namespace qp::parse {

std::optional<model::ShapeFill> drawing_first_fill(const xml::XmlElement& properties) {
  for (const xml::XmlNode& node : properties.children) {
    const xml::XmlElement* child = node.element();
    if (!child) continue;
    // A child that yields no fill does not end the search; the next one is tried.
    if (auto fill = drawing_parse_fill(*child)) return fill;
  }
  return std::nullopt;
}

std::optional<model::PictureFill> drawing_first_picture_fill(
    const xml::XmlElement& properties, std::span<const model::Relationship> relationships) {
  for (const xml::XmlNode& node : properties.children) {
    const xml::XmlElement* child = node.element();
    if (!child || !drawing_is_fill_element(child->local_name())) continue;
    // The first fill element decides: a solidFill ahead of a blipFill gives none, and the blipFill
    // is not reached.
    if (child->local_name() != "blipFill") return std::nullopt;
    return drawing_parse_blip_fill(*child, relationships);
  }
  return std::nullopt;
}

std::optional<model::ShapeOutline> drawing_shape_outline(const xml::XmlElement& sp_pr) {
  const xml::XmlElement& ln = sp_pr.child("ln");
  if (!ln.present() || ln.first_child("noFill")) return std::nullopt;
  return drawing_parse_line(ln);
}

std::optional<GeometryBox> drawing_shape_box(const xml::XmlElement& xfrm) {
  const xml::XmlElement& ext = xfrm.child("ext");
  auto cx = xml_attr_emu(ext, "cx");
  auto cy = xml_attr_emu(ext, "cy");
  // A flat extent counts as no box: cx 914400 with cy 0 gives none, which keeps the shorter side
  // at least 1 where adjust values divide by it.
  if (!cx || !cy || *cx < 1 || *cy < 1) return std::nullopt;
  return GeometryBox{*cx, *cy};
}

std::optional<GeometryBox> drawing_shape_box(const model::ShapeTransform& transform) {
  if (transform.width < 1 || transform.height < 1) return std::nullopt;
  return GeometryBox{transform.width, transform.height};
}

std::optional<std::string> relationship_target(std::span<const model::Relationship> relationships,
                                               std::string_view id) {
  const model::Relationship* r = relationship_by_id(relationships, id);
  if (!r) return std::nullopt;
  return r->resolvedTarget;
}

}  // namespace qp::parse
