/*
 * Reads colour elements into values that keep theme references and adjustments unresolved, and
 * colour maps into lists of overrides. A single-element parser picks the source of the colour by
 * element name and then reads the adjustments; the first-colour searches call it on each child
 * until one is recognised. Theme names from both colours and maps pass through one renaming step,
 * so the two can be matched by name.
 */
#include "parse/drawing/color_parse.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "base/number_readers.h"
#include "parse/attr_readers.h"
#include "style/default_theme.h"

namespace qp::parse {

namespace {

using Named = std::pair<std::string_view, std::string_view>;

constexpr std::array<Named, 8> kPresetColors = {{
    {"black", "000000"}, {"white", "FFFFFF"}, {"red", "FF0000"}, {"green", "008000"},
    {"blue", "0000FF"}, {"yellow", "FFFF00"}, {"cyan", "00FFFF"}, {"magenta", "FF00FF"},
}};

// Fixed colours for system names, used when the element carries no "lastClr". Names match exactly,
// including case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kSystemColors{{
    {"windowText", "000000"},
    {"window", "FFFFFF"},
    {"menu", "FFFFFF"},
    {"menuText", "000000"},
    {"btnFace", "FFFFFF"},
    {"btnText", "000000"},
    {"btnHighlight", "FFFFFF"},
    {"highlight", "0078D7"},
    {"highlightText", "FFFFFF"},
    {"grayText", "808080"},
    {"captionText", "000000"},
}};

// An absent name and an unknown one give the same result, none, so callers need no check of their
// own.
template <size_t N>
std::optional<std::string> lookup(const std::array<Named, N>& table,
                                  std::optional<std::string_view> name) {
  if (!name) return std::nullopt;
  for (const auto& [k, v] : table)
    if (k == *name) return std::string(v);
  return std::nullopt;
}

// A tint or shade child: val in 0..100000 (whole text, no trimming) as one byte, two upper-case
// hexadecimal digits.
std::optional<std::string> byte_hex(const xml::XmlElement& child) {
  auto text = child.attribute("val");
  if (!text) return std::nullopt;
  auto v = parse_finite_f64(*text);
  if (!v || *v < 0.0 || *v > 100000.0) return std::nullopt;
  // The range check above keeps the result in 0..255, so two digits are enough. For 50000 the
  // product is 127.5, which rounds away from zero to 128 and gives "80".
  auto byte = static_cast<int>(std::round(*v / 100000.0 * 255.0));
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string{kHex[(byte >> 4) & 15], kHex[byte & 15]};
}

// The result views either a literal or the caller's own characters, so it must not outlive `name`.
std::string_view long_form(std::string_view name) {
  if (name == "bg1") return "background1";
  if (name == "tx1") return "text1";
  if (name == "bg2") return "background2";
  if (name == "tx2") return "text2";
  return name;
}

// Expects the long form of the name. The four text and background names have a differently named
// default slot; any other name restates the default when it maps to itself, as "accent1" to
// "accent1".
bool restates_default(std::string_view name, std::string_view value) {
  if (name == "text1") return value == "dk1";
  if (name == "text2") return value == "dk2";
  if (name == "background1") return value == "lt1";
  if (name == "background2") return value == "lt2";
  return value == name;
}

}  // namespace

std::optional<model::ColorValue> drawing_parse_color(const xml::XmlElement& element) {
  std::string_view local = element.local_name();
  model::ColorValue c;
  if (local == "srgbClr") {
    c.rgb = attribute_copy(element, "val");
  } else if (local == "prstClr") {
    c.rgb = lookup(kPresetColors, element.attribute("val"));
  } else if (local == "sysClr") {
    // A "lastClr" takes precedence, and the table is consulted only without one.
    if (auto last = element.attribute("lastClr")) c.rgb = std::string(*last);
    else if (auto val = element.attribute("val")) c.rgb = theme_system_color(*val);
  } else if (local == "schemeClr") {
    // Only the name is stored and rgb stays empty; "bg1" and "background1" give the same value.
    if (auto val = element.attribute("val")) c.themeColor = std::string(long_form(*val));
  } else {
    // None means that this is not a colour element, which lets a search move on. A recognised
    // element with an unknown name returns a value without rgb instead, and so ends the search.
    return std::nullopt;
  }
  // The transforms are child elements; most colours have none.
  if (element.children.empty()) return c;
  c.themeTint = byte_hex(element.child("tint"));
  c.themeShade = byte_hex(element.child("shade"));
  c.luminanceModulation = xml_val_fraction(element.child("lumMod"));
  c.luminanceOffset = xml_val_fraction(element.child("lumOff"));
  c.saturationModulation = xml_val_fraction(element.child("satMod"));
  c.alpha = xml_val_fraction(element.child("alpha"));
  return c;
}

std::optional<model::ColorValue> drawing_first_color(const xml::XmlNodes& children) {
  for (const xml::XmlNode& node : children) {
    const xml::XmlElement* el = node.element();
    // Nodes that are not elements, such as text, are passed over.
    if (!el) continue;
    if (auto c = drawing_parse_color(*el)) return c;
  }
  return std::nullopt;
}

std::optional<model::ColorValue> drawing_first_color_in(const xml::XmlElement* element) {
  if (!element) return std::nullopt;
  return drawing_first_color(element->children);
}

// The view points into the static table, so it stays valid for the life of the program.
std::optional<std::string_view> theme_system_color(std::string_view name) {
  for (const auto& [key, color] : kSystemColors) {
    if (key == name) return color;
  }
  return std::nullopt;
}

model::ColorMap parse_color_map(const xml::XmlElement& element) {
  model::ColorMap map;
  for (const xml::XmlAttribute& attr : element.attributes) {
    // Renamed before the comparisons, which know only long names. With bg1="dk1" and tx1="dk1",
    // the first is kept as background1 to dk1, while the second restates the default and is
    // dropped.
    const std::string_view name = long_form(attr.name);
    if (restates_default(name, attr.value)) continue;
    if (!style::default_color_scheme_slot(attr.value)) continue;
    bool replaced = false;
    // A short and a long spelling can lead to the same name; the later value then overwrites the
    // earlier in place, so each name occurs once in the map.
    for (auto& entry : map) {
      if (entry.first == name) {
        entry.second = attr.value;
        replaced = true;
        break;
      }
    }
    if (!replaced) map.emplace_back(std::string(name), attr.value);
  }
  return map;
}

}  // namespace qp::parse
