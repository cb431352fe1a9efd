/*
 * Turns fill and line models into DrawingML elements named with the caller's prefix. Success hangs
 * on the colours: when one yields no element, solid_fill and gradient_write_element return
 * nothing, and the two outer writers take that differently. fill_write_element makes it an error
 * naming the part, while outline_write_element drops the fill and writes the rest of the line.
 * Children are appended in the order the DrawingML schema demands, so the statement order here is
 * part of the output.
 */
#include "save/fill_writer.h"

#include "base/quote.h"
#include "save/number_write.h"
#include "save/run_writer.h"
#include "save/save_services.h"

namespace qp::save {

namespace {

// The wrapper is built only once the colour has succeeded, so a solidFill without a colour is
// never returned.
std::optional<xml::XmlElement> solid_fill(const model::ColorValue& color, std::string_view prefix) {
  auto element = color_element_write(color, prefix);
  if (!element) return std::nullopt;
  xml::XmlElement fill(qualified_name(prefix, "solidFill"));
  fill.children.emplace_back(std::move(*element));
  return fill;
}

xml::XmlElement line_end(std::string_view prefix, std::string_view local, const model::LineEnd& end) {
  xml::XmlElement element(qualified_name(prefix, local));
  element.set_attribute("type", end.type);
  // An absent width or length leaves its attribute out, which leaves the reader to its own
  // default.
  if (end.width) element.set_attribute("w", *end.width);
  if (end.length) element.set_attribute("len", *end.length);
  return element;
}

// Whether `text` can stand as an element's local name (an ASCII name: a letter or '_', then
// letters, digits, '-', '_' or '.'). The join of a line is written as an element named after it;
// a text that is no name would break the part, so it is left out.
bool is_element_local_name(std::string_view text) {
  if (text.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(text[0])) return false;
  // A colon is not accepted, so "round" passes while "a:round" is refused instead of ending up
  // with two prefixes.
  for (char c : text) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

Result<xml::XmlElement, PptxParseError> fill_write_element(const model::ShapeFill& fill,
                                                           std::string_view prefix,
                                                           std::string_view part) {
  if (fill.type == model::FillType::None) return xml::XmlElement(qualified_name(prefix, "noFill"));
  if (fill.type == model::FillType::Solid) {
    if (fill.color) {
      if (auto element = solid_fill(*fill.color, prefix)) return std::move(*element);
    }
    return err(pptx_write_error(part, "solid fill without a serializable color"));
  }
  if (fill.type == model::FillType::Gradient) {
    if (!fill.gradient) return err(pptx_write_error(part, "gradient fill without stops"));
    if (auto element = gradient_write_element(*fill.gradient, prefix)) return std::move(*element);
    return err(pptx_write_error(part, "gradient stop without a color"));
  }
  return err(pptx_write_error(part, "unsupported fill type " + quote_identifier(fill.type.text())));
}

std::optional<xml::XmlElement> gradient_write_element(const model::GradientFill& gradient,
                                                      std::string_view prefix) {
  xml::XmlElement stops(qualified_name(prefix, "gsLst"));
  for (const model::GradientStop& stop : gradient.stops) {
    // One bad stop gives up the whole gradient, since skipping it would silently change the blend.
    if (!stop.color) return std::nullopt;
    auto color = color_element_write(*stop.color, prefix);
    if (!color) return std::nullopt;
    xml::XmlElement gs(qualified_name(prefix, "gs"));
    // The position is rounded but not scaled, unlike the angle below, so the model must hold it in
    // the file's own units.
    gs.set_attribute_string("pos", integer_text(round_saturated(stop.position)));
    gs.children.emplace_back(std::move(*color));
    stops.children.emplace_back(std::move(gs));
  }
  xml::XmlElement grad(qualified_name(prefix, "gradFill"));
  grad.children.emplace_back(std::move(stops));
  // DrawingML counts angles in 60000ths of a degree, so 90 degrees is 5400000 there. A missing
  // angle is written as 0.
  if (gradient.type == model::GradientType::Linear) {
    grad.children.emplace_back(
        xml::XmlElement(qualified_name(prefix, "lin"))
            .with_attribute_string("ang", scaled_integer_text(gradient.angle.value_or(0), kAngleScale))
            .with_attribute("scaled", "1"));
  } else {
    std::string_view path = gradient.type == model::GradientType::Radial        ? "circle"
                            : gradient.type == model::GradientType::Rectangular ? "rect"
                                                                                : "shape";
    grad.children.emplace_back(xml::XmlElement(qualified_name(prefix, "path")).with_attribute("path", path));
  }
  return grad;
}

xml::XmlElement outline_write_element(const model::ShapeOutline& outline, std::string_view prefix) {
  xml::XmlElement ln(qualified_name(prefix, "ln"));
  // The noFill states that there is no line, where a bare ln would let the line of a style show
  // through. Only a wholly default outline comes here: one with just a width goes on and gets an
  // ln with no fill child.
  if (outline == model::ShapeOutline{}) {
    ln.children.emplace_back(xml::XmlElement(qualified_name(prefix, "noFill")));
    return ln;
  }
  if (outline.width) ln.set_attribute_string("w", integer_text(round_saturated(*outline.width)));
  if (outline.cap) ln.set_attribute("cap", *outline.cap);

  std::optional<xml::XmlElement> fill;
  if (outline.color) fill = solid_fill(*outline.color, prefix);
  // The gradient is tried when the colour is absent and also when it is present but could not be
  // written.
  if (!fill && outline.gradient) fill = gradient_write_element(*outline.gradient, prefix);
  if (fill) ln.children.emplace_back(std::move(*fill));

  if (outline.style) {
    ln.children.emplace_back(xml::XmlElement(qualified_name(prefix, "prstDash")).with_attribute("val", *outline.style));
  }
  // Schema order puts the join after the dash and before the line ends, so this must stay between
  // them.
  if (outline.join && is_element_local_name(*outline.join))
    ln.children.emplace_back(xml::XmlElement(qualified_name(prefix, *outline.join)));
  if (outline.headEnd) ln.children.emplace_back(line_end(prefix, "headEnd", *outline.headEnd));
  if (outline.tailEnd) ln.children.emplace_back(line_end(prefix, "tailEnd", *outline.tailEnd));
  return ln;
}

}  // namespace qp::save
