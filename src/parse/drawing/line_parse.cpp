/*
 * Turns an ln element into ShapeOutline: width, paint, dash, cap, join and arrow heads. The paint
 * comes from the shared colour and gradient readers, and drawing_parse_line_end serves both ends
 * of the line.
 */
#include "parse/drawing/line_parse.h"

#include "base/number_readers.h"
#include "parse/attr_readers.h"
#include "parse/drawing/color_parse.h"
#include "parse/drawing/fill_parse.h"

namespace qp::parse {

model::LineEnd drawing_parse_line_end(const xml::XmlElement& element) {
  model::LineEnd end;
  end.type = attribute_copy(element, "type").value_or("none");
  end.width = attribute_copy(element, "w");
  end.length = attribute_copy(element, "len");
  return end;
}

model::ShapeOutline drawing_parse_line(const xml::XmlElement& ln) {
  model::ShapeOutline out;
  if (ln.first_child("noFill")) return out;
  // A non-finite width has no JSON form (it would come back absent), so it is left absent here.
  if (auto w = ln.attribute("w")) out.width = parse_finite_f64(*w);
  // Colour and gradient are read independently, so an ln that holds both elements can fill both
  // fields.
  out.color = drawing_first_color_in(ln.first_child("solidFill"));
  out.gradient = drawing_parse_gradient_child(ln.children);
  // A missing prstDash gives an inert element here, which leaves the style absent.
  out.style = attribute_copy(ln.child("prstDash"), "val");
  out.cap = attribute_copy(ln, "cap");
  // The first join element in document order wins; without one, the join keeps its default.
  for (const xml::XmlNode& node : ln.children) {
    const xml::XmlElement* child = node.element();
    if (!child) continue;
    std::string_view local = child->local_name();
    if (local == "round" || local == "bevel" || local == "miter") {
      out.join = std::string(local);
      break;
    }
  }
  if (const xml::XmlElement* head = ln.first_child("headEnd")) out.headEnd = drawing_parse_line_end(*head);
  if (const xml::XmlElement* tail = ln.first_child("tailEnd")) out.tailEnd = drawing_parse_line_end(*tail);
  return out;
}

}  // namespace qp::parse
