// Undo and redo of a deck's local history that never leave the deck unreadable. The document
// library reverts a step item by item; under concurrency that can take away a member the deck
// needs (a shape moved on two decks at once: undoing the winning move deletes its value and
// cannot bring back the one it replaced, which the other move already deleted). A step whose
// result does not make a deck gets the members back that the deck held before the step.
#pragma once

#include "deck/deck_state.h"
#include "deck/edit_error.h"

namespace qp::deck {

// One undo (or redo) step: true when a step changed the deck. When the result does not make a
// deck, or a shape record that read whole before the step no longer does (listed on a slide or
// not: a peer's later change may list it again), every required member of a shape record (kind,
// name, sourceId, x, y, width, height, geometry) that the step took away is written back with
// the value the record held before the step, outside the undo history. When that is not enough,
// the opposite step takes the deck back, the step is dropped from the history, and the answer is
// false.
DeckResult<bool> deck_undo_step(DeckState& deck, bool redo);

}  // namespace qp::deck
