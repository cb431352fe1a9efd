/*
 * Reads the outer shadow out of an effectLst. drawing_parse_effects finds the list and its
 * outerShdw, then parse_outer_shadow turns the attributes into model values, falling back to a
 * default where one is missing or unusable.
 */
#include "parse/drawing/effects_parse.h"

#include <array>
#include <string_view>

#include "parse/attr_readers.h"
#include "parse/drawing/color_parse.h"

namespace qp::parse {

namespace {

constexpr std::array<std::string_view, 9> kAlignments = {"tl", "t", "tr", "l", "ctr",
                                                         "r",  "bl", "b", "br"};

model::OuterShadow parse_outer_shadow(const xml::XmlElement& shdw) {
  model::OuterShadow s;
  s.color = drawing_first_color(shdw.children);
  // No value, zero or a negative length becomes 0, so -5 gives 0. The direction below has no such
  // lower limit.
  auto positive = [&](std::string_view name) {
    auto v = xml_attr_emu(shdw, name);
    return v && *v > 0 ? *v : 0;
  };
  s.blurRadius = positive("blurRad");
  s.distance = positive("dist");
  s.direction = xml_attr_emu(shdw, "dir").value_or(0);
  auto rot = shdw.attribute("rotWithShape");
  // Only the exact texts "false" and "0" switch this off; a missing attribute or other text leaves
  // it true.
  s.rotateWithShape = !(rot && (*rot == "false" || *rot == "0"));
  s.scaleX = xml_attr_scale(shdw, "sx");
  s.scaleY = xml_attr_scale(shdw, "sy");
  if (auto algn = shdw.attribute("algn")) {
    // A token that is not in the table leaves the model's default alignment in place.
    for (std::string_view a : kAlignments)
      if (a == *algn) s.alignment = std::string(a);
  }
  return s;
}

}  // namespace

std::optional<model::ShapeEffects> drawing_parse_effects(const xml::XmlNodes& children) {
  const xml::XmlElement* list = xml::xml_child_by_local_name(children, "effectLst");
  if (!list) return std::nullopt;
  model::ShapeEffects effects;
  if (const xml::XmlElement* shdw = list->first_child("outerShdw"))
    effects.outerShadow = parse_outer_shadow(*shdw);
  return effects;
}

}  // namespace qp::parse
