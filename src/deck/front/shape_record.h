// A shape record as the shape edits check and write it before they change it: the shape must be
// a preset one for styling, a box it inherits is written into it before a move or resize, and its
// box members are written as the record reads them.
#pragma once

#include <cstdint>
#include <string_view>

#include "crdt/branch.h"
#include "crdt/transaction.h"
#include "deck/edit_error.h"
#include "deck/store/deck_state.h"
#include "model/transform.h"

namespace qp::deck {

// Whether a coordinate or extent lies within the range a shape record holds (±kMaxCoordinate).
bool deck_coordinate_fits(int64_t v);

// The shape must read as a preset shape (deck_shape_identity): "only preset shapes support shape
// styling".
DeckStatus deck_require_preset_kind(const DeckState& deck, const crdt::Branch* shape_map, std::string_view shape_id);
// Fills in the box of a shape that inherits it from its layout or master placeholder, so that
// moves and resizes start from the box the shape shows. Writes nothing when anything it reads
// fails.
DeckStatus deck_rewrite_shape_record(DeckState& deck, crdt::Transaction& txn, std::string_view slide_id,
                                     std::string_view shape_id, crdt::Branch* shape_map);
// Writes the box of `t` into the record: its size, and with `full` its place, rotation and flips.
DeckStatus deck_write_shape_rect(crdt::Transaction& txn, crdt::Branch* map, const model::ShapeTransform& t, bool full);

}  // namespace qp::deck
