// The values the deck's edits share beneath their front (deck/front/text_edit.h,
// deck/front/shape_edit.h): UTF-16 lengths, colour texts, and fills and outlines read back as the
// edits report them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "deck/edit_error.h"
#include "deck/front/shape_edit.h"
#include "model/color.h"
#include "model/fill.h"
#include "model/outline.h"

namespace qp::deck {

uint64_t text_utf16_len(std::string_view text);
// A checked colour text in the form the engine reports colours: "#" and six upper-case digits.
std::string normalize_hex_color(std::string_view checked);

// "#"-optional six hex digits: a colour with upper-cased `rgb` only.
DeckResult<model::ColorValue> parse_hex_color(std::string_view text);
std::optional<std::string> shape_fill_resolved_color(const model::ShapeFill& fill);
std::optional<Stroke> stroke_from_outline(const model::ShapeOutline& outline);

}  // namespace qp::deck
