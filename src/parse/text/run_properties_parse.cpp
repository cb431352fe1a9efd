/*
 * Fills a RunProperties record from the attributes and children of one XML element, leaving a
 * field absent when its source is missing or cannot be read. Both public readers go through one
 * shared function, and a flag makes it return before the language, hyperlink and effects. Colour
 * comes from the solid fill if that gives one, otherwise from the gradient stop with the lowest
 * position.
 */
#include "parse/text/run_properties_parse.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/number_readers.h"
#include "parse/attr_readers.h"
#include "parse/drawing/color_parse.h"
#include "parse/drawing/effects_parse.h"
#include "parse/drawing/fill_parse.h"

namespace qp::parse {

std::optional<model::ColorValue> drawing_parse_gradient_fill_option(
    const xml::XmlNodes& children) {
  model::ShapeFill fill = drawing_parse_gradient_fill(children);
  if (!fill.gradient || fill.gradient->stops.empty()) return std::nullopt;
  // Stops may be listed out of order: with positions 50, 0 and 100 the second one's colour is
  // returned.
  std::vector<model::GradientStop> stops = fill.gradient->stops;
  std::stable_sort(stops.begin(), stops.end(),
                   [](const model::GradientStop& a, const model::GradientStop& b) {
                     return a.position < b.position;
                   });
  return stops.front().color;
}

namespace {

// The fields of `drawing_parse_run_properties`; with `formatting_only`, only those that
// `drawing_parse_run_formatting` promises, so that the language, hyperlink and effects are not
// read where no one looks at them.
model::RunProperties read_run_properties(const xml::XmlElement* element, bool formatting_only) {
  model::RunProperties rp;
  if (!element) return rp;
  const xml::XmlElement& e = *element;

  // Every run has its properties read: its attributes are found in one pass.
  static constexpr std::array<std::string_view, 8> kNames = {"sz", "spc", "baseline", "b", "i", "u", "cap", "lang"};
  // The bindings match `kNames` by position, so a name added or moved there needs the same change
  // here.
  const auto [sz, spc, baseline, b, i, u, cap, lang] = attributes_named(e, kNames);
  if (sz) {
    // Hundredths of a point: "1850" gives 18.5.
    if (auto v = parse_finite_f64(*sz)) rp.fontSizePt = *v / 100.0;
  }
  if (spc) {
    // Also hundredths of a point, limited to 4000 points either way; 400001 leaves the spacing
    // absent instead of being clamped.
    if (auto v = parse_i32(*spc); v && *v >= -400000 && *v <= 400000) rp.spacingPt = *v / 100.0;
  }
  if (baseline) {
    // Thousandths of a percent: "30000" gives 30 and "-25000" gives -25.
    if (auto v = parse_i32(*baseline)) rp.baselinePct = *v / 1000.0;
  }
  rp.bold = optional_bool_of(b);
  rp.italic = optional_bool_of(i);
  if (u) rp.underline = std::string(*u);
  if (cap) {
    if (*cap == "all") rp.caps = model::TextCaps::All;
    else if (*cap == "small") rp.caps = model::TextCaps::Small;
    else if (*cap == "none") rp.caps = model::TextCaps::None;
  }
  if (const xml::XmlElement* latin = e.first_child("latin")) rp.fontFamily = attribute_copy(*latin, "typeface");

  if (const xml::XmlElement* solid = e.first_child("solidFill")) rp.color = drawing_first_color(solid->children);
  // A solidFill that yields no colour counts as missing, so the gradient is still tried.
  if (!rp.color) {
    if (const xml::XmlElement* grad = e.first_child("gradFill"))
      rp.color = drawing_parse_gradient_fill_option(grad->children);
  }
  if (formatting_only) return rp;
  if (lang) rp.language = std::string(*lang);
  if (const xml::XmlElement* link = e.first_child("hlinkClick")) {
    auto id = link->attribute("r:id");
    // Finds the id when the document binds the relationships namespace to a prefix other than "r".
    if (!id) id = link->attribute_by_local_name("id");
    if (id) rp.hyperlinkRelationshipId = std::string(*id);
  }
  rp.effects = drawing_parse_effects(e.children);
  return rp;
}

}  // namespace

model::RunProperties drawing_parse_run_properties(const xml::XmlElement* element) {
  return read_run_properties(element, false);
}

model::RunProperties drawing_parse_run_formatting(const xml::XmlElement* element) {
  return read_run_properties(element, true);
}

}  // namespace qp::parse
