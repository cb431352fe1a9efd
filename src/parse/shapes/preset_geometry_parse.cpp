#include "parse/shapes/preset_geometry_parse.h"

#include <algorithm>
#include <cmath>

#include "geometry/guide_formula.h"

namespace qp::parse {

model::ShapeGeometry drawing_geometry_name(const xml::XmlElement& sp_pr) {
  if (auto name = sp_pr.child("prstGeom").attribute("prst")) {
    return model::ShapeGeometry::from_text(std::string(*name));
  }
  if (sp_pr.first_child("custGeom")) return model::GeometryKind::Custom;
  return model::ShapeGeometry::from_text("rect");
}

AdjustValues drawing_parse_adjust_values(const xml::XmlElement& sp_pr,
                                         std::optional<GeometryBox> box) {
  AdjustValues out;
  const xml::XmlElement& av_lst = sp_pr.child("prstGeom").child("avLst");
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
    variables.insert_or_assign(std::string(*name), *result);

    std::optional<double> adjust;
    if (result->dimension == 0.0) adjust = result->value / 100000.0;
    else if (box) adjust = result->value / std::pow(ss, result->dimension);
    if (adjust && std::isfinite(*adjust)) out.insert_or_assign(std::string(*name), *adjust);
  }
  return out;
}

}  // namespace qp::parse
