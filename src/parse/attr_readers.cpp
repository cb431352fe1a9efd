/*
 * Turns attribute text into numbers, booleans and copies, with a separate rule for each kind of
 * attribute. The element-based readers fetch the text and leave the decision to a text-level rule
 * or number parser, so absence and malformed text can be told apart or merged as each rule needs.
 */
#include "parse/attr_readers.h"

#include <cmath>

#include "base/number_readers.h"

namespace qp::parse {

std::optional<int64_t> xml_attr_emu(const xml::XmlElement& element, std::string_view name) {
  return emu_of(element.attribute(name));
}

std::optional<int64_t> emu_of(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  auto v = parse_i64(*text);
  if (!v || *v > kMaxEmuMagnitude || *v < -kMaxEmuMagnitude) return std::nullopt;
  return v;
}

bool xml_attr_bool(const xml::XmlElement& element, std::string_view name) {
  auto text = element.attribute(name);
  return text && (*text == "true" || *text == "on" || *text == "1");
}

std::optional<int32_t> xml_attr_i32(const xml::XmlElement& element, std::string_view name) {
  auto text = element.attribute(name);
  if (!text) return std::nullopt;
  return parse_i32(*text);
}

double xml_attr_scale(const xml::XmlElement& element, std::string_view name) {
  auto v = xml_attr_i32(element, name);
  // An explicit "0" gives 0.0, not the default, since the test is for a parsed value; "50000"
  // gives 0.5.
  return v ? *v / 100000.0 : 1.0;
}

std::optional<double> xml_val_fraction(const xml::XmlElement& element) {
  auto text = element.attribute("val");
  if (!text) return std::nullopt;
  std::string_view t = trim_unicode_space(*text);
  std::optional<double> v;
  if (!t.empty() && t.back() == '%') {
    // "50%" parses as 50 and becomes 50000, the same as a plain "50000", so both end as 0.5. A
    // lone "%" hands the parser an empty text.
    v = parse_f64(t.substr(0, t.size() - 1));
    if (v) *v *= 1000.0;
  } else {
    v = parse_f64(t);
  }
  if (!v || !std::isfinite(*v) || *v < 0.0 || *v > 1000000.0) return std::nullopt;
  return *v / 100000.0;
}

std::optional<std::string> attribute_copy(const xml::XmlElement& element, std::string_view name) {
  auto v = element.attribute(name);
  if (!v) return std::nullopt;
  return std::string(*v);
}

std::optional<bool> optional_bool(const xml::XmlElement& element, std::string_view name) {
  return optional_bool_of(element.attribute(name));
}

std::optional<bool> optional_bool_of(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return *text == "true" || *text == "on" || *text == "1";
}

}  // namespace qp::parse
