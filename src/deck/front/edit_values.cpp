/*
 * Converts colour texts to the engine's form and reads stored fills and outlines back as the plain
 * values that edits report.
 */
#include "deck/front/edit_values.h"

#include <algorithm>

#include "base/quote.h"
#include "base/utf.h"
#include "style/color_resolve.h"

namespace qp::deck {

uint64_t text_utf16_len(std::string_view text) { return utf16_length(text); }

// Does no checking of its own: "#a1b2c3" and "a1b2c3" both become "#A1B2C3", and other characters
// pass through.
std::string normalize_hex_color(std::string_view checked) {
  if (!checked.empty() && checked.front() == '#') checked.remove_prefix(1);
  std::string out = "#";
  for (char c : checked) out += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

DeckResult<model::ColorValue> parse_hex_color(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  // Counted after the "#" is dropped, so "#12345" has five digits and is refused.
  bool ok = digits.size() == 6 && std::all_of(digits.begin(), digits.end(), [](char c) {
              return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            });
  if (!ok) return err(EditError::invalid_geometry("color " + quote_identifier(text) + " must be a six-digit hex value"));
  model::ColorValue c;
  c.rgb = normalize_hex_color(digits).substr(1);
  return c;
}

std::optional<std::string> shape_fill_resolved_color(const model::ShapeFill& fill) {
  if (fill.type == model::FillType::None || !fill.color) return std::nullopt;
  return style::color_value_resolve(&*fill.color, nullptr);
}

// Without a colour that resolves there is no stroke, even if a width is set. A width of 25400 EMU
// reads as 2 points; a missing one stays unset.
std::optional<Stroke> stroke_from_outline(const model::ShapeOutline& outline) {
  if (!outline.color) return std::nullopt;
  auto c = style::color_value_resolve(&*outline.color, nullptr);
  if (!c) return std::nullopt;
  Stroke s{std::move(*c), std::nullopt};
  if (outline.width) s.width_pt = *outline.width / kEmuPerPoint;
  return s;
}

}  // namespace qp::deck
