/*
 * Turns fill elements into ShapeFill and reads gradients for fills and lines alike.
 * drawing_parse_fill picks the type by local name and hands a gradFill to
 * drawing_parse_gradient_fill, which collects the stops that drawing_parse_gradient_stop accepts.
 * drawing_parse_gradient_child reuses that path but gives nothing when no stop is left. The name
 * test drawing_is_fill_element stands apart: it takes its names from the child order of spPr, not
 * from the branches of drawing_parse_fill.
 */
#include "parse/drawing/fill_parse.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "base/number_readers.h"
#include "parse/child_order.h"
#include "parse/drawing/color_parse.h"

namespace qp::parse {

namespace {

// The names that hold the fill's place among shape properties: those of its rank that no earlier
// rank names (an earlier rank would take the name), found once. Every shape's properties are
// asked of each child.
std::vector<std::string_view> fill_element_names() {
  const std::span<const ChildRank> ranks = child_order("spPr");
  const size_t own = child_rank_of(ranks, "noFill");
  std::vector<std::string_view> names;
  // An index equal to the size means that no rank holds noFill; returning here keeps ranks[own]
  // within bounds.
  if (own == ranks.size()) return names;
  for (std::string_view name : ranks[own]) {
    if (child_rank_of(ranks, name) == own) names.push_back(name);
  }
  return names;
}

}  // namespace

bool drawing_is_fill_element(std::string_view n) {
  static const std::vector<std::string_view> kNames = fill_element_names();
  for (std::string_view name : kNames) {
    if (xml::xml_same_text(name, n)) return true;
  }
  return false;
}

std::optional<model::ShapeFill> drawing_parse_fill(const xml::XmlElement& element) {
  // Every child of a shape's properties is asked: the fill is made only once the name is one.
  std::string_view local = element.local_name();
  model::FillType type;
  if (local == "noFill") {
    type = model::FillType::None;
  } else if (local == "solidFill") {
    type = model::FillType::Solid;
  } else if (local == "gradFill") {
    return drawing_parse_gradient_fill(element.children);
  } else if (local == "blipFill") {
    type = model::FillType::Picture;
  } else if (local == "grpFill") {
    type = model::FillType::Group;
  } else {
    return std::nullopt;
  }
  std::optional<model::ShapeFill> fill(std::in_place);
  fill->type = type;
  // A solidFill whose children yield no colour still gives a Solid fill, with the colour left
  // empty.
  if (type == model::FillType::Solid) fill->color = drawing_first_color(element.children);
  return fill;
}

model::ShapeFill drawing_parse_gradient_fill(const xml::XmlNodes& children) {
  model::GradientFill g;
  g.type = model::GradientType::Linear;
  if (const xml::XmlElement* path = xml::xml_child_by_local_name(children, "path")) {
    // A path element without this attribute stays Linear, while a kind other than rect or circle,
    // such as shape, becomes Path.
    if (auto kind = path->attribute("path")) {
      g.type = *kind == "rect"     ? model::GradientType::Rectangular
               : *kind == "circle" ? model::GradientType::Radial
                                   : model::GradientType::Path;
    }
  }
  if (const xml::XmlElement* lin = xml::xml_child_by_local_name(children, "lin")) {
    if (auto ang = lin->attribute("ang")) {
      // Angles are written in 60000ths of a degree, so 5400000 becomes 90. Unreadable text leaves
      // the model's default angle.
      if (auto v = parse_finite_f64(*ang)) g.angle = *v / 60000.0;
    }
  }
  if (const xml::XmlElement* gs_lst = xml::xml_child_by_local_name(children, "gsLst")) {
    for (const xml::XmlNode& node : gs_lst->children) {
      const xml::XmlElement* gs = node.element();
      if (!gs || gs->local_name() != "gs") continue;
      // A rejected stop is skipped without dropping the gradient. The rest stay in document order
      // and are not sorted by position.
      if (auto stop = drawing_parse_gradient_stop(*gs)) g.stops.push_back(std::move(*stop));
    }
  }
  model::ShapeFill fill;
  fill.type = model::FillType::Gradient;
  fill.gradient = std::move(g);
  return fill;
}

std::optional<model::GradientStop> drawing_parse_gradient_stop(const xml::XmlElement& gs) {
  auto pos_text = gs.attribute("pos");
  if (!pos_text) return std::nullopt;
  auto pos = parse_finite_f64(*pos_text);
  // A negative zero compares equal to 0 and passes.
  if (!pos || *pos < 0.0 || *pos > 100000.0) return std::nullopt;
  auto color = drawing_first_color(gs.children);
  if (!color) return std::nullopt;
  // The position keeps its 0 to 100000 scale: 50000 is the middle and is not divided here.
  return model::GradientStop{*pos, std::move(color)};
}

std::optional<model::GradientFill> drawing_parse_gradient_child(
    const xml::XmlNodes& children) {
  const xml::XmlElement* grad = xml::xml_child_by_local_name(children, "gradFill");
  if (!grad) return std::nullopt;
  model::ShapeFill fill = drawing_parse_gradient_fill(grad->children);
  // drawing_parse_gradient_fill always sets the gradient, so it can be dereferenced without a
  // check.
  if (fill.gradient->stops.empty()) return std::nullopt;
  return std::move(fill.gradient);
}

}  // namespace qp::parse
