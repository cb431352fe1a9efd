#include "parse/shapes/common_properties.h"

#include <cmath>

#include "base/number_readers.h"
#include "parse/attr_readers.h"

namespace qp::parse {

namespace {

std::optional<uint32_t> named_attribute_u32(const xml::XmlElement& element, std::string_view name) {
  auto v = element.attribute(name);
  if (!v) return std::nullopt;
  return parse_u32(*v);
}

}  // namespace

model::ShapeTransform drawing_parse_transform(const xml::XmlElement& xfrm) {
  model::ShapeTransform t;
  const xml::XmlElement& off = xfrm.child("off");
  const xml::XmlElement& ext = xfrm.child("ext");
  t.x = xml_attr_emu(off, "x").value_or(0);
  t.y = xml_attr_emu(off, "y").value_or(0);
  t.width = xml_attr_emu(ext, "cx").value_or(0);
  t.height = xml_attr_emu(ext, "cy").value_or(0);
  if (auto rot = xfrm.attribute("rot")) {
    if (auto v = parse_finite_f64(*rot)) t.rotationDeg = *v / 60000.0;
  }
  t.flipH = xml_attr_bool(xfrm, "flipH");
  t.flipV = xml_attr_bool(xfrm, "flipV");
  const xml::XmlElement& ch_off = xfrm.child("chOff");
  const xml::XmlElement& ch_ext = xfrm.child("chExt");
  t.childX = xml_attr_emu(ch_off, "x");
  t.childY = xml_attr_emu(ch_off, "y");
  t.childWidth = xml_attr_emu(ch_ext, "cx");
  t.childHeight = xml_attr_emu(ch_ext, "cy");
  return t;
}

model::ShapeCommon drawing_parse_common_properties(const xml::XmlElement& non_visual,
                                                   const xml::XmlElement& transform) {
  model::ShapeCommon common;
  if (const xml::XmlElement* c_nv_pr = non_visual.first_child("cNvPr")) {
    common.id = named_attribute_u32(*c_nv_pr, "id").value_or(0);
    common.name = attribute_copy(*c_nv_pr, "name").value_or(std::string());
    common.description = attribute_copy(*c_nv_pr, "descr");
    common.hidden = xml_attr_bool(*c_nv_pr, "hidden");
  }
  if (const xml::XmlElement* ph = non_visual.child("nvPr").first_child("ph")) {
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
