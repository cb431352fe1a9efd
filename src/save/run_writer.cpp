/*
 * Turns one run's model properties, and its text or line break, into drawing-markup elements. With
 * a source properties element, the result is a copy in which only the values that differ from the
 * model are rewritten; without one, the element is built from the model alone and left out when it
 * would be empty. The two paths share the attribute and colour helpers, in which an unset optional
 * means the attribute is absent, not zero or false. Colour comparison resolves both sides against
 * the theme, so a source colour written in another form can stand.
 */
#include "save/run_writer.h"

#include "style/color_resolve.h"
#include "parse/text/run_properties_parse.h"
#include "save/child_order.h"
#include "save/element_edit.h"
#include "save/number_write.h"

namespace qp::save {

namespace {

// A name outside these four passes through, so "accent1" stays "accent1". The returned view may
// then point into the argument, which has to outlive it.
std::string_view scheme_color_token(std::string_view name) {
  if (name == "text1") return "tx1";
  if (name == "text2") return "tx2";
  if (name == "background1") return "bg1";
  if (name == "background2") return "bg2";
  return name;
}

// Appends at the end, so the order of calls in color_element_write is the order of the colour's
// transforms in the output.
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
  // Reached only by a value outside the enumeration.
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

// Unset and false differ: unset removes the attribute through set_or_remove, while false is
// written as "0".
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

// Meant for a fresh element: it states each governed attribute without looking at what is there.
// An existing element goes through update_governed_attributes instead, which spares the text of
// unchanged values.
void set_governed_attributes(xml::XmlElement& rpr, const model::RunProperties& p) {
  set_or_remove(rpr, "sz", scaled(p.fontSizePt, kPointScale));
  set_or_remove(rpr, "spc", scaled(p.spacingPt, kPointScale));
  set_or_remove(rpr, "baseline", scaled(p.baselinePct, kBaselineScale));
  set_or_remove(rpr, "cap", caps_attr(p.caps));
  set_or_remove(rpr, "b", bool_text(p.bold));
  set_or_remove(rpr, "i", bool_text(p.italic));
  set_or_remove(rpr, "u", p.underline);
}

// The governed attributes of a source element, rewritten only where the value they state differs
// from the model's: an attribute that already says what the model says keeps its text ("true"
// stays "true", "1800" stays "1800"), and one the model cannot read stays as it was when the model
// has no value for it either.
void update_governed_attributes(xml::XmlElement& rpr, const model::RunProperties& own,
                                const model::RunProperties& p) {
  if (!same_optional_number(own.fontSizePt, p.fontSizePt)) set_or_remove(rpr, "sz", scaled(p.fontSizePt, kPointScale));
  if (!same_optional_number(own.spacingPt, p.spacingPt)) set_or_remove(rpr, "spc", scaled(p.spacingPt, kPointScale));
  if (!same_optional_number(own.baselinePct, p.baselinePct)) {
    set_or_remove(rpr, "baseline", scaled(p.baselinePct, kBaselineScale));
  }
  if (own.caps != p.caps) set_or_remove(rpr, "cap", caps_attr(p.caps));
  if (own.bold != p.bold) set_or_remove(rpr, "b", bool_text(p.bold));
  if (own.italic != p.italic) set_or_remove(rpr, "i", bool_text(p.italic));
  if (own.underline != p.underline) set_or_remove(rpr, "u", p.underline);
}

// A copy of the source element with only what the model changed written anew: the governed
// attributes whose values differ, the fill when the colour differs, the "latin" font when the
// typeface differs. Everything else (language, proofing flags, east-Asian, complex-script and
// symbol fonts, hyperlinks, effects, extension lists, and the colour and font elements whose
// values stand) is kept as the file held it.
xml::XmlElement updated_copy(const model::RunProperties& p, const xml::XmlElement& source,
                             ThemeContext theme, std::string_view prefix) {
  // The source is read back into model terms, so the comparisons below weigh values and not
  // spellings: a bold of "true" against a model value of true counts as unchanged.
  const model::RunProperties own = parse::drawing_parse_run_formatting(&source);
  // Edits go to a copy, so one source element can serve as template for several runs. The copy
  // keeps its own element name; the prefix argument names only the children added here.
  xml::XmlElement rpr = source;
  update_governed_attributes(rpr, own, p);

  // A colour with neither rgb nor themeColor enters this branch even if it matches: the old fills
  // go, and color_element_write returns nothing to replace them.
  if (!run_color_writable(p) || !run_colors_match(own.color, p.color, theme)) {
    if (!p.color) {
      // Clearing the colour takes away only a solid fill; a gradient, picture or explicit noFill
      // stays.
      remove_children_named(rpr.children, {"solidFill"});
    } else {
      // The format allows one fill per properties element, so a fill of another kind must go
      // before the solid one is added.
      remove_children_named(rpr.children,
                            {"noFill", "solidFill", "gradFill", "blipFill", "pattFill", "grpFill"});
      if (auto color = color_element_write(*p.color, prefix)) {
        xml::XmlElement fill(qualified_name(prefix, "solidFill"));
        fill.children.emplace_back(std::move(*color));
        // The copy may already hold an outline, effects or fonts, and the schema fixes the order
        // of children, so the fill cannot simply be appended.
        insert_child_in_order(rpr, std::move(fill));
      }
    }
  }

  // A new typeface replaces the whole "latin" element: its charset, pitch family and panose
  // described the old face.
  if (own.fontFamily != p.fontFamily) {
    remove_children_named(rpr.children, {"latin"});
    if (p.fontFamily) {
      insert_child_in_order(rpr, xml::XmlElement(qualified_name(prefix, "latin")).with_attribute("typeface", *p.fontFamily));
    }
  }
  return rpr;
}

// Language is written only here; updated_copy leaves the source's language alone even when the
// model's differs. The fill is appended before the font because the schema wants that order.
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
  // Nothing to state gives no element at all, so the run is written without properties.
  if (rpr.attributes.empty() && rpr.children.empty()) return std::nullopt;
  return rpr;
}

}  // namespace

// No colour counts as writable, since there is nothing to state.
bool run_color_writable(const model::RunProperties& properties) {
  return !properties.color || properties.color->rgb || properties.color->themeColor;
}

bool same_optional_number(const std::optional<double>& a, const std::optional<double>& b) {
  // Two unset values agree, but unset against 0 differs, so a model value of 0 is written out
  // where the source had no attribute.
  if (!a || !b) return !a && !b;
  return *a == *b;  // NaN equals nothing
}

// Equality of the stored form is tried first; otherwise the resolved colours decide. A theme
// reference and a literal that resolve alike under this theme therefore match, and updated_copy
// keeps the source's form.
bool run_colors_match(const std::optional<model::ColorValue>& a, const std::optional<model::ColorValue>& b,
                      ThemeContext theme) {
  if (a == b) return true;
  return style::color_value_resolve(a ? &*a : nullptr, theme) == style::color_value_resolve(b ? &*b : nullptr, theme);
}

// A literal rgb wins when both it and themeColor are set. With neither there is no base element to
// carry the transforms, so the result is empty.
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
    // Tint and shade are held as hex text; when it yields no fraction, that transform is dropped
    // and the colour is still written.
    if (auto f = style::theme_hex_byte_fraction(*color.themeTint))
      add_val_child(*out, prefix, "tint", scaled_integer_text(*f, kFractionScale));
  }
  if (color.themeShade) {
    if (auto f = style::theme_hex_byte_fraction(*color.themeShade))
      add_val_child(*out, prefix, "shade", scaled_integer_text(*f, kFractionScale));
  }
  return out;
}

// With a source the result is always set, even if the copy ends up bare; only the path without one
// can return nothing.
std::optional<xml::XmlElement> run_properties_write(const model::RunProperties& properties,
                                                    const xml::XmlElement* source,
                                                    ThemeContext theme, std::string_view prefix) {
  if (source) return updated_copy(properties, *source, theme, prefix);
  return new_properties(properties, prefix);
}

// The text goes into a single element without being split, so callers cut it at line feeds first
// and ask for each break separately. For a break the text is ignored; an empty text still gets its
// "t" element. Properties are added first because the schema puts them ahead of the text.
xml::XmlElement run_element_write(const model::RunProperties& properties, std::string_view text,
                                  bool line_break, const xml::XmlElement* source_rpr,
                                  ThemeContext theme, std::string_view prefix) {
  xml::XmlElement run(qualified_name(prefix, line_break ? "br" : "r"));
  if (auto rpr = run_properties_write(properties, source_rpr, theme, prefix)) {
    run.children.emplace_back(std::move(*rpr));
  }
  if (!line_break) {
    xml::XmlElement t(qualified_name(prefix, "t"));
    t.children.emplace_back(std::string(text));
    run.children.emplace_back(std::move(t));
  }
  return run;
}

}  // namespace qp::save
