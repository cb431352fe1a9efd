// Attribute readers shared by the drawing parsers. Each one is a distinct rule on purpose:
// DrawingML attributes differ in sign, range and what an unreadable text means, and every parser
// uses the reader its element calls for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "xml/tree.h"

namespace qp::parse {

// Largest magnitude accepted by xml_attr_emu (10^15 EMU, about 26000 km).
inline constexpr int64_t kMaxEmuMagnitude = 1000000000000000;

// An integer length: a signed 64-bit decimal ("+"/"-", digits only) of magnitude at most 10^15.
// None without the attribute (so on the inert element of a missing child), for an empty or
// malformed text, on overflow or beyond the magnitude.
std::optional<int64_t> xml_attr_emu(const xml::XmlElement& element, std::string_view name);
// The same rule over a text found before.
std::optional<int64_t> emu_of(std::optional<std::string_view> text);

// The boolean rule: true exactly for "true", "on" and "1" (case-sensitive); anything else and an
// absent attribute (or a missing child's inert element) are false.
bool xml_attr_bool(const xml::XmlElement& element, std::string_view name);

// A signed 32-bit decimal ("+"/"-", digits only, no blanks); none on overflow, for an empty text
// or a lone sign.
std::optional<int32_t> xml_attr_i32(const xml::XmlElement& element, std::string_view name);

// A scale factor: the attribute as a signed 32-bit decimal divided by 100000; 1.0 when absent,
// empty or unreadable.
double xml_attr_scale(const xml::XmlElement& element, std::string_view name);

// The `val` attribute as a fraction: trimmed of white space; "N%" reads as N × 1000; the number
// must be finite and within 0..1000000, and is returned divided by 100000 (0.0 to 10.0).
std::optional<double> xml_val_fraction(const xml::XmlElement& element);

// The attribute's text, copied; none when the attribute is absent.
std::optional<std::string> attribute_copy(const xml::XmlElement& element, std::string_view name);

// The boolean rule for an attribute whose absence means something: true for "true", "on" and
// "1", false for any other text, none when the attribute is absent.
std::optional<bool> optional_bool(const xml::XmlElement& element, std::string_view name);
// The same rule over a text found before.
std::optional<bool> optional_bool_of(std::optional<std::string_view> text);

// The attributes `names` of `element`, each as element.attribute(name) gives it (the first of
// its name; none when absent), found in one pass over the element's few attributes rather than a
// search for each name. An element with many attributes is searched name by name, as attribute()
// does.
template <size_t N>
std::array<std::optional<std::string_view>, N> attributes_named(const xml::XmlElement& element,
                                                                 const std::array<std::string_view, N>& names) {
  std::array<std::optional<std::string_view>, N> out;
  if (element.attributes.size() > 8) {
    for (size_t k = 0; k < N; ++k) out[k] = element.attribute(names[k]);
    return out;
  }
  for (const xml::XmlAttribute& a : element.attributes) {
    const std::string_view name = a.name.view();
    for (size_t k = 0; k < N; ++k) {
      if (!out[k] && xml::xml_same_text(name, names[k])) {
        out[k] = std::string_view(a.value);
        break;
      }
    }
  }
  return out;
}

}  // namespace qp::parse
