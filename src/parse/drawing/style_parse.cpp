/*
 * Combines a shape's style block with its own properties. The references give font colour, fill
 * and line, while fill_disabled and line_disabled search spPr for markup that switches a reference
 * off. The result is absent when neither source contributes anything.
 */
#include "parse/drawing/style_parse.h"

#include "base/number_readers.h"
#include "parse/drawing/color_parse.h"
#include "parse/drawing/fill_parse.h"

namespace qp::parse {

namespace {

// drawing_parse_fill returns none for a pattFill, so this flag is what records that the shape has
// a fill of its own.
bool fill_disabled(const xml::XmlElement& sp_pr) {
  for (const xml::XmlNode& node : sp_pr.children) {
    const xml::XmlElement* child = node.element();
    if (child && child->local_name() == "pattFill") return true;
  }
  return false;
}

bool line_disabled(const xml::XmlElement& sp_pr) {
  const xml::XmlElement& ln = sp_pr.child("ln");
  for (const xml::XmlNode& node : ln.children) {
    const xml::XmlElement* child = node.element();
    if (!child) continue;
    std::string_view local = child->local_name();
    if (!drawing_is_fill_element(local)) continue;
    if (local != "solidFill" && local != "gradFill") return true;
  }
  // A gradFill without a usable stop, for example when every gs lacks pos, also switches the line
  // off.
  return ln.first_child("gradFill") && !drawing_parse_gradient_child(ln.children);
}

}  // namespace

model::StyleReference drawing_parse_style_reference(const xml::XmlElement& element) {
  model::StyleReference ref;
  if (auto idx = element.attribute("idx")) ref.index = parse_u32(*idx).value_or(0);
  ref.color = drawing_first_color(element.children);
  return ref;
}

std::optional<model::ShapeStyle> drawing_parse_shape_style(const xml::XmlElement& style,
                                                           const xml::XmlElement& sp_pr) {
  model::ShapeStyle s;
  s.fontColor = drawing_first_color_in(style.first_child("fontRef"));
  if (const xml::XmlElement* f = style.first_child("fillRef"))
    s.fill = drawing_parse_style_reference(*f);
  if (const xml::XmlElement* l = style.first_child("lnRef"))
    s.line = drawing_parse_style_reference(*l);
  s.fillDisabled = fill_disabled(sp_pr);
  s.lineDisabled = line_disabled(sp_pr);
  // A fontRef without a colour does not count, as only its colour is kept, whereas an empty
  // fillRef or lnRef still gives a reference with index 0.
  if (s.fontColor || s.fill || s.line || s.fillDisabled) return s;
  if (s.lineDisabled) {
    model::ShapeStyle only;
    only.lineDisabled = true;
    return only;
  }
  return std::nullopt;
}

}  // namespace qp::parse
