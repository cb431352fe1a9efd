#include "save/run_writer.h"

#include "style/color_resolve.h"
#include "parse/drawing/fill_parse.h"
#include "parse/text/run_properties_parse.h"
#include "save/child_order.h"
#include "save/element_edit.h"
#include "save/number_write.h"

namespace qp::save {

namespace {

std::string_view scheme_color_token(std::string_view name) {
  if (name == "text1") return "tx1";
  if (name == "text2") return "tx2";
  if (name == "background1") return "bg1";
  if (name == "background2") return "bg2";
  return name;
}

void add_val_child(xml::XmlElement& parent, std::string_view prefix, std::string_view local,
                   std::string value) {
  parent.children.emplace_back(
      xml::XmlElement(qualified_name(prefix, local)).with_attribute_string("val", std::move(value)));
}

const char* caps_text(model::TextCaps caps) {
  switch (caps) {
    case model::TextCaps::None: return "none";
    case model::TextCaps::Small: return "small";
    case model::TextCaps::All: return "all";
  }
  return "none";
}

// The attributes that the model governs, in the order a new element sets them.
void set_or_remove(xml::XmlElement& element, std::string_view name,
                   const std::optional<std::string>& value) {
  if (value) {
    element.set_attribute(name, *value);
  } else {
    element.remove_attribute(name);
  }
}

std::optional<std::string> bool_text(const std::optional<bool>& v) {
  if (!v) return std::nullopt;
  return std::string(*v ? "1" : "0");
}

std::optional<std::string> scaled(const std::optional<double>& v, double scale) {
  if (!v) return std::nullopt;
  return scaled_integer_text(*v, scale);
}

std::optional<std::string> caps_attr(const std::optional<model::TextCaps>& caps) {
  if (!caps) return std::nullopt;
  return std::string(caps_text(*caps));
}

void set_governed_attributes(xml::XmlElement& rpr, const model::RunProperties& p) {
  set_or_remove(rpr, "sz", scaled(p.fontSizePt, kPointScale));
  set_or_remove(rpr, "spc", scaled(p.spacingPt, kPointScale));
  set_or_remove(rpr, "baseline", scaled(p.baselinePct, kBaselineScale));
  set_or_remove(rpr, "cap", caps_attr(p.caps));
  set_or_remove(rpr, "b", bool_text(p.bold));
  set_or_remove(rpr, "i", bool_text(p.italic));
  set_or_remove(rpr, "u", p.underline);
}

// Whether the run's gradient fill already shows `color`: the colour the run reader takes from
// it equals `color` as a value, or both resolve to the same RGB under the slide's theme.
bool gradient_matches(const xml::XmlElement& rpr, const model::ColorValue& color,
                      ThemeContext theme) {
  const xml::XmlElement* grad = rpr.first_child("gradFill");
  if (!grad) return false;
  std::optional<model::ColorValue> own = parse::drawing_parse_gradient_fill_option(grad->children);
  if (!own) return false;
  if (*own == color) return true;
  auto a = style::color_value_resolve(&*own, theme);
  auto b = style::color_value_resolve(&color, theme);
  return a && b && *a == *b;
}

xml::XmlElement updated_copy(const model::RunProperties& p, const xml::XmlElement& source,
                             ThemeContext theme, std::string_view prefix) {
  xml::XmlElement rpr = source;
  set_governed_attributes(rpr, p);

  if (!p.color) {
    remove_children_named(rpr.children, {"solidFill"});
  } else if (!gradient_matches(rpr, *p.color, theme)) {
    remove_children_named(rpr.children,
                          {"noFill", "solidFill", "gradFill", "blipFill", "pattFill", "grpFill"});
    if (auto color = color_element_write(*p.color, prefix)) {
      xml::XmlElement fill(qualified_name(prefix, "solidFill"));
      fill.children.emplace_back(std::move(*color));
      insert_child_in_order(rpr, std::move(fill));
    }
  }

  remove_children_named(rpr.children, {"latin"});
  if (p.fontFamily) {
    insert_child_in_order(rpr, xml::XmlElement(qualified_name(prefix, "latin")).with_attribute("typeface", *p.fontFamily));
  }
  return rpr;
}

std::optional<xml::XmlElement> new_properties(const model::RunProperties& p,
                                              std::string_view prefix) {
  xml::XmlElement rpr(qualified_name(prefix, "rPr"));
  if (p.language) rpr.set_attribute("lang", *p.language);
  set_governed_attributes(rpr, p);
  if (p.color) {
    if (auto color = color_element_write(*p.color, prefix)) {
      xml::XmlElement fill(qualified_name(prefix, "solidFill"));
      fill.children.emplace_back(std::move(*color));
      rpr.children.emplace_back(std::move(fill));
    }
  }
  if (p.fontFamily) {
    rpr.children.emplace_back(
        xml::XmlElement(qualified_name(prefix, "latin")).with_attribute("typeface", *p.fontFamily));
  }
  if (rpr.attributes.empty() && rpr.children.empty()) return std::nullopt;
  return rpr;
}

}  // namespace

std::optional<xml::XmlElement> color_element_write(const model::ColorValue& color,
                                                   std::string_view prefix) {
  std::optional<xml::XmlElement> out;
  if (color.rgb) {
    out = xml::XmlElement(qualified_name(prefix, "srgbClr")).with_attribute("val", *color.rgb);
  } else if (color.themeColor) {
    out = xml::XmlElement(qualified_name(prefix, "schemeClr"))
              .with_attribute("val", scheme_color_token(*color.themeColor));
  } else {
    return std::nullopt;
  }
  if (color.alpha) add_val_child(*out, prefix, "alpha", scaled_integer_text(*color.alpha, kFractionScale));
  if (color.luminanceModulation)
    add_val_child(*out, prefix, "lumMod", scaled_integer_text(*color.luminanceModulation, kFractionScale));
  if (color.luminanceOffset)
    add_val_child(*out, prefix, "lumOff", scaled_integer_text(*color.luminanceOffset, kFractionScale));
  if (color.saturationModulation)
    add_val_child(*out, prefix, "satMod", scaled_integer_text(*color.saturationModulation, kFractionScale));
  if (color.themeTint) {
    if (auto f = style::theme_hex_byte_fraction(*color.themeTint))
      add_val_child(*out, prefix, "tint", scaled_integer_text(*f, kFractionScale));
  }
  if (color.themeShade) {
    if (auto f = style::theme_hex_byte_fraction(*color.themeShade))
      add_val_child(*out, prefix, "shade", scaled_integer_text(*f, kFractionScale));
  }
  return out;
}

std::optional<xml::XmlElement> run_properties_write(const model::RunProperties& properties,
                                                    bool line_break,
                                                    const xml::XmlElement* source,
                                                    ThemeContext theme, std::string_view prefix) {
  // A break keeps its source properties only for a gradient text fill, which the model cannot
  // rebuild; otherwise its properties are written afresh.
  if (source && line_break && !source->first_child("gradFill")) source = nullptr;
  if (source) return updated_copy(properties, *source, theme, prefix);
  return new_properties(properties, prefix);
}

xml::XmlElement run_element_write(const model::RunProperties& properties, std::string_view text,
                                  bool line_break, const xml::XmlElement* source_rpr,
                                  ThemeContext theme, std::string_view prefix) {
  xml::XmlElement run(qualified_name(prefix, line_break ? "br" : "r"));
  if (auto rpr = run_properties_write(properties, line_break, source_rpr, theme, prefix)) {
    run.children.emplace_back(std::move(*rpr));
  }
  if (!line_break) {
    xml::XmlElement t(qualified_name(prefix, "t"));
    t.children.emplace_back(std::string(text));
    run.children.emplace_back(std::move(t));
  }
  return run;
}

xml::XmlElement break_element_keep(const model::RunProperties& properties, const xml::XmlElement* own_rpr,
                                   ThemeContext theme, std::string_view prefix) {
  xml::XmlElement br(qualified_name(prefix, "br"));
  if (auto rpr = own_rpr ? std::optional(updated_copy(properties, *own_rpr, theme, prefix))
                         : new_properties(properties, prefix)) {
    br.children.emplace_back(std::move(*rpr));
  }
  return br;
}

}  // namespace qp::save
