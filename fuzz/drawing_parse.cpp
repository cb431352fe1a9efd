// Fuzz target for the drawing parsers: the input is parsed as XML, then every element of the tree
// is handed to each drawing parser (colours, fills, pictures, lines, effects, styles, geometry,
// custom paths, common properties), and every colour found is resolved. The parsers must never
// crash or hang, whatever the tree.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "model/relationship.h"
#include "parse/drawing/color_parse.h"
#include "parse/drawing/effects_parse.h"
#include "parse/drawing/fill_parse.h"
#include "parse/drawing/line_parse.h"
#include "parse/drawing/picture_fill_parse.h"
#include "parse/drawing/style_parse.h"
#include "parse/shapes/common_properties.h"
#include "parse/shapes/custom_path_parse.h"
#include "parse/shapes/preset_geometry_parse.h"
#include "style/color_resolve.h"
#include "style/default_theme.h"
#include "style/fill_reference.h"
#include "xml/limits.h"
#include "xml/reader.h"

namespace fuzz_drawing_parse {

namespace {

using namespace qp;

void exercise(const xml::XmlElement& el, const model::Theme& theme,
              const std::vector<model::Relationship>& rels) {
  if (auto c = parse::drawing_parse_color(el)) {
    (void)style::color_value_resolve_hex_with_opacity(&*c, &theme);
    (void)style::color_value_resolve_hex_with_opacity(&*c, nullptr);
  }
  if (auto fill = parse::drawing_parse_fill(el)) {
    model::ThemeFormatScheme scheme;
    scheme.fills.push_back(*fill);
    model::StyleReference ref{1, parse::drawing_first_color(el.children)};
    (void)style::shape_fill_reference_resolve(scheme, ref, &theme);
  }
  (void)parse::drawing_parse_blip_fill(el, rels);
  (void)parse::drawing_parse_blip_effect(el);
  (void)parse::drawing_parse_line(el);
  (void)parse::drawing_parse_effects(el.children);
  (void)parse::drawing_parse_shape_style(el, el);
  (void)parse::drawing_parse_common_properties(el, el);
  (void)parse::drawing_geometry_name(el);
  (void)parse::drawing_parse_adjust_values(el, parse::GeometryBox{914400, 457200});
  (void)parse::drawing_parse_adjust_values(el, std::nullopt);
  (void)parse::drawing_parse_custom_paths(el);
}

}  // namespace

QP_FUZZ_TARGET(drawing_parse) {
  xml::ParseLimits limits;
  limits.max_xml_bytes = 1 << 20;
  limits.max_xml_events = 100000;
  xml::ParseBudget budget(limits);
  auto tree = xml::xml_parse_part(
      std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.xml", budget);
  if (!tree.ok()) return 0;

  const model::Theme theme = style::theme_default();
  std::vector<model::Relationship> rels(2);
  rels[0].id = "rId1";
  rels[0].resolvedTarget = "ppt/media/image1.png";
  rels[1].id = "rId2";

  // Every element, walked with an explicit stack.
  std::vector<const xml::XmlElement*> stack{&tree.value()};
  while (!stack.empty()) {
    const xml::XmlElement* el = stack.back();
    stack.pop_back();
    exercise(*el, theme, rels);
    for (const xml::XmlNode& node : el->children)
      if (const xml::XmlElement* child = node.element()) stack.push_back(child);
  }
  return 0;
}

}  // namespace fuzz_drawing_parse
