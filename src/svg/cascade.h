// The style cascade of our SVG reader: for every element, the declarations that apply to it in
// ascending priority (presentation attributes, then the style sheet's rules by specificity and
// order, then the style attribute, then !important declarations of the sheet and of the style
// attribute), and the computed style that results, inherited properties carried from the parent.
// A declaration that does not read is passed over, so a lower one applies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "svg/render_tree.h"
#include "svg/style.h"
#include "xml/ns_document.h"

namespace qp::svg {

// The computed style of one element, inherited properties carried from the parent.
struct SvgStyle {
  SvgPaintValue fill;
  SvgPaintValue stroke;
  double fill_opacity = 1, stroke_opacity = 1;
  FillRule fill_rule = FillRule::NonZero, clip_rule = FillRule::NonZero;
  SvgLength stroke_width{1, LengthUnit::None};
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  double miter = 4;
  std::vector<SvgLength> dash;
  SvgLength dash_offset{0, LengthUnit::None};
  ShapeRendering rendering = ShapeRendering::GeometricPrecision;
  bool visible = true;
  SvgColor color{0, 0, 0, 255};
  double font_size = 12;
  bool stroke_first = false;
  // Not inherited:
  double opacity = 1;
  bool display = true;
  bool overflow_visible = false;
  std::optional<std::string> clip_path;
  bool has_mask = false, has_filter = false;
  bool isolate = false;
  BlendMode blend = BlendMode::Normal;
  SvgMatrix transform;
};

struct SvgDeclared {
  std::string_view name;
  std::string_view value;
};

// The value of an element's attribute without namespace.
std::optional<std::string_view> svg_attribute(const xml::XmlNsDocument& doc, uint32_t node, std::string_view local);

class SvgCascade {
 public:
  SvgCascade(const xml::XmlNsDocument& doc, const SvgBuildOptions& options);

  // The declarations of an element in ascending priority.
  std::vector<SvgDeclared> declarations(uint32_t node) const;
  // The computed style of an element whose parent's computed style is `parent`.
  SvgStyle compute(uint32_t node, const SvgStyle& parent) const;
  // A length in user units: em and ex from the font size, percentages of `percent_base`.
  double to_user(const SvgLength& len, double font_size, double percent_base) const;

 private:
  std::optional<std::string_view> attr(uint32_t node, std::string_view local) const {
    return svg_attribute(doc_, node, local);
  }

  const xml::XmlNsDocument& doc_;
  const SvgBuildOptions& options_;
  SvgStyleSheet sheet_;
};

// An opacity: a number or a percentage, clamped to 0..1.
std::optional<double> svg_opacity_value(std::string_view v);

}  // namespace qp::svg
