/*
 * Finds the geometry children of spPr and derives from them the geometry name and the numeric
 * adjust values. The overloads that take spPr run that search and forward, so a caller with
 * several reads can search once and pass the result on. Guides are evaluated against one growing
 * variable table, which is how a later guide can refer to an earlier one.
 */
#include "parse/shapes/preset_geometry_parse.h"

#include <algorithm>
#include <cmath>

#include "geometry/guide_formula.h"
#include "parse/xml_search.h"

namespace qp::parse {

GeometryElements drawing_geometry_elements(const xml::XmlElement& sp_pr) {
  static constexpr std::array<std::string_view, 3> kNames = {"prstGeom", "custGeom", "xfrm"};
  const auto found = children_named(sp_pr, kNames);
  return GeometryElements{found[0], found[1], found[2]};
}

model::ShapeGeometry drawing_geometry_name(const xml::XmlElement& sp_pr) {
  return drawing_geometry_name(drawing_geometry_elements(sp_pr));
}

model::ShapeGeometry drawing_geometry_name(const GeometryElements& found) {
  // A prstGeom without a prst attribute does not settle the name: a custGeom is tried next, then
  // the rect default.
  if (auto name = element_or_empty(found.preset).attribute("prst")) {
    return model::ShapeGeometry::from_text(std::string(*name));
  }
  if (found.custom) return model::GeometryKind::Custom;
  return model::ShapeGeometry::from_text("rect");
}

AdjustValues drawing_parse_adjust_values(const xml::XmlElement& sp_pr,
                                         std::optional<GeometryBox> box) {
  return drawing_parse_adjust_values(drawing_geometry_elements(sp_pr), box);
}

AdjustValues drawing_parse_adjust_values(const GeometryElements& found, std::optional<GeometryBox> box) {
  AdjustValues out;
  const xml::XmlElement& av_lst = element_or_empty(found.preset).child("avLst");
  if (av_lst.children.empty()) return out;

  geometry::GuideVariables variables;
  double ss = 0;
  if (box) {
    variables = geometry::guide_builtin_variables(box->width, box->height);
    ss = static_cast<double>(std::min(box->width, box->height));
  }
  for (const xml::XmlNode& node : av_lst.children) {
    const xml::XmlElement* gd = node.element();
    if (!gd || gd->local_name() != "gd") continue;
    auto name = gd->attribute("name");
    auto formula = gd->attribute("fmla");
    if (!name || !formula) continue;
    auto result = geometry::guide_evaluate_formula(*formula, variables);
    if (!result || !std::isfinite(result->value)) continue;
    // The raw result is stored, not the scaled one below, so later formulas see unscaled values; a
    // repeated name replaces the earlier value.
    variables.insert_or_assign(std::string(*name), *result);

    std::optional<double> adjust;
    // A plain 50000 becomes 0.5; a result of 457200 with dimension 1 in a 914400 by 1828800 box is
    // divided by 914400 and also gives 0.5.
    if (result->dimension == 0.0) adjust = result->value / 100000.0;
    else if (box) adjust = result->value / std::pow(ss, result->dimension);
    if (adjust && std::isfinite(*adjust)) out.insert_or_assign(std::string(*name), *adjust);
  }
  return out;
}

}  // namespace qp::parse
