// What the deck's edits share beneath their front (deck/front/text_edit.h, deck/front/shape_edit.h): UTF-16
// lengths, colour texts, fills and outlines read back as the edits report them, and the checks and
// rewrites of a shape record that shape styling and placement make first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crdt/branch.h"
#include "crdt/transaction.h"
#include "deck/store/deck_state.h"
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

// The shape must read as a preset shape (deck_shape_identity): "only preset shapes support shape
// styling".
DeckStatus deck_require_preset_kind(const DeckState& deck, const crdt::Branch* shape_map, std::string_view shape_id);
// Fills in the box of a shape that inherits it from its layout or master placeholder, so that
// moves and resizes start from the box the shape shows. Writes nothing when anything it reads
// fails.
DeckStatus deck_rewrite_shape_record(DeckState& deck, crdt::Transaction& txn, std::string_view slide_id,
                                     std::string_view shape_id, crdt::Branch* shape_map);

}  // namespace qp::deck
