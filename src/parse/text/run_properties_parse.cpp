#include "parse/text/run_properties_parse.h"

#include <algorithm>
#include <string>

#include "base/number_readers.h"
#include "parse/attr_readers.h"
#include "parse/drawing/color_parse.h"
#include "parse/drawing/effects_parse.h"
#include "parse/drawing/fill_parse.h"

namespace qp::parse {

std::optional<model::ColorValue> drawing_parse_gradient_fill_option(
    const xml::XmlNodes& children) {
  model::ShapeFill fill = drawing_parse_gradient_fill(children);
  if (!fill.gradient || fill.gradient->stops.empty()) return std::nullopt;
  std::vector<model::GradientStop> stops = fill.gradient->stops;
  std::stable_sort(stops.begin(), stops.end(),
                   [](const model::GradientStop& a, const model::GradientStop& b) {
                     return a.position < b.position;
                   });
  return stops.front().color;
}

model::RunProperties drawing_parse_run_properties(const xml::XmlElement* element) {
  model::RunProperties rp;
  if (!element) return rp;
  const xml::XmlElement& e = *element;

  if (auto sz = e.attribute("sz")) {
    if (auto v = parse_finite_f64(*sz)) rp.fontSizePt = *v / 100.0;
  }
  if (auto spc = e.attribute("spc")) {
    if (auto v = parse_i32(*spc); v && *v >= -400000 && *v <= 400000) rp.spacingPt = *v / 100.0;
  }
  if (auto baseline = e.attribute("baseline")) {
    if (auto v = parse_i32(*baseline)) rp.baselinePct = *v / 1000.0;
  }
  rp.bold = optional_bool(e, "b");
  rp.italic = optional_bool(e, "i");
  rp.underline = attribute_copy(e, "u");
  if (auto cap = e.attribute("cap")) {
    if (*cap == "all") rp.caps = model::TextCaps::All;
    else if (*cap == "small") rp.caps = model::TextCaps::Small;
    else if (*cap == "none") rp.caps = model::TextCaps::None;
  }
  if (const xml::XmlElement* latin = e.first_child("latin")) rp.fontFamily = attribute_copy(*latin, "typeface");

  if (const xml::XmlElement* solid = e.first_child("solidFill")) rp.color = drawing_first_color(solid->children);
  if (!rp.color) {
    if (const xml::XmlElement* grad = e.first_child("gradFill"))
      rp.color = drawing_parse_gradient_fill_option(grad->children);
  }
  rp.language = attribute_copy(e, "lang");
  if (const xml::XmlElement* link = e.first_child("hlinkClick")) {
    auto id = link->attribute("r:id");
    if (!id) id = link->attribute_by_local_name("id");
    if (id) rp.hyperlinkRelationshipId = std::string(*id);
  }
  rp.effects = drawing_parse_effects(e.children);
  return rp;
}

}  // namespace qp::parse
