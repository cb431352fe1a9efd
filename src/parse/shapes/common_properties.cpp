/*
 * Reads the identity, placeholder and placement that shape-tree nodes have in common.
 * drawing_parse_common_properties takes identity from the non-visual element and leaves placement
 * to drawing_parse_transform, which can also be called alone. Both work on elements that may be
 * missing and replace unusable values with defaults, so callers have no error to handle.
 */
#include "parse/shapes/common_properties.h"

#include <cmath>

#include "base/number_readers.h"
#include "parse/attr_readers.h"
#include "parse/xml_search.h"

namespace qp::parse {

namespace {

// A missing attribute and one that is not a valid number both give none, so the caller can't tell
// them apart.
std::optional<uint32_t> named_attribute_u32(const xml::XmlElement& element, std::string_view name) {
  auto v = element.attribute(name);
  if (!v) return std::nullopt;
  return parse_u32(*v);
}

}  // namespace

model::ShapeTransform drawing_parse_transform(const xml::XmlElement& xfrm) {
  // Every shape has its transform read: its children and attributes are found in one pass each.
  static constexpr std::array<std::string_view, 4> kParts = {"off", "ext", "chOff", "chExt"};
  static constexpr std::array<std::string_view, 2> kPoint = {"x", "y"};
  static constexpr std::array<std::string_view, 2> kSize = {"cx", "cy"};
  static constexpr std::array<std::string_view, 3> kOwn = {"rot", "flipH", "flipV"};
  model::ShapeTransform t;
  // The bindings follow the order of the names in the list, so a change to either must be made in
  // both.
  const auto [off, ext, ch_off, ch_ext] = children_named(xfrm, kParts);
  if (off != nullptr) {
    const auto [x, y] = attributes_named(*off, kPoint);
    t.x = emu_of(x).value_or(0);
    t.y = emu_of(y).value_or(0);
  }
  if (ext != nullptr) {
    const auto [cx, cy] = attributes_named(*ext, kSize);
    t.width = emu_of(cx).value_or(0);
    t.height = emu_of(cy).value_or(0);
  }
  const auto [rot, flip_h, flip_v] = attributes_named(xfrm, kOwn);
  if (rot) {
    // The attribute counts 60000ths of a degree: 5400000 becomes 90. Text that is not a finite
    // number leaves the field's initial value.
    if (auto v = parse_finite_f64(*rot)) t.rotationDeg = *v / 60000.0;
  }
  t.flipH = optional_bool_of(flip_h).value_or(false);
  t.flipV = optional_bool_of(flip_v).value_or(false);
  if (ch_off != nullptr) {
    const auto [x, y] = attributes_named(*ch_off, kPoint);
    // Unlike the offset and size above, the child values stay optional, so an absent child box can
    // be told from one at zero.
    t.childX = emu_of(x);
    t.childY = emu_of(y);
  }
  if (ch_ext != nullptr) {
    const auto [cx, cy] = attributes_named(*ch_ext, kSize);
    t.childWidth = emu_of(cx);
    t.childHeight = emu_of(cy);
  }
  return t;
}

model::ShapeCommon drawing_parse_common_properties(const xml::XmlElement& non_visual,
                                                   const xml::XmlElement& transform) {
  static constexpr std::array<std::string_view, 2> kParts = {"cNvPr", "nvPr"};
  static constexpr std::array<std::string_view, 4> kNames = {"id", "name", "descr", "hidden"};
  model::ShapeCommon common;
  const auto [c_nv_pr, nv_pr] = children_named(non_visual, kParts);
  if (c_nv_pr != nullptr) {
    const auto [id, name, descr, hidden] = attributes_named(*c_nv_pr, kNames);
    if (id) common.id = parse_u32(*id).value_or(0);
    if (name) common.name = std::string(*name);
    if (descr) common.description = std::string(*descr);
    common.hidden = optional_bool_of(hidden).value_or(false);
  }
  // The inert element stands in for a missing nvPr, so the search needs no null check. A ph
  // without attributes still makes the shape a placeholder, with its fields unset.
  if (const xml::XmlElement* ph = element_or_empty(nv_pr).first_child("ph")) {
    model::Placeholder p;
    p.placeholderType = attribute_copy(*ph, "type");
    p.index = named_attribute_u32(*ph, "idx");
    p.orientation = attribute_copy(*ph, "orient");
    p.size = attribute_copy(*ph, "sz");
    common.placeholder = std::move(p);
  }
  common.transform = drawing_parse_transform(transform);
  return common;
}

}  // namespace qp::parse
