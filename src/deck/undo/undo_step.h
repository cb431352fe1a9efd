// Undo and redo of a deck's local history that never leave the deck unreadable. The document
// library reverts a step item by item; under concurrency that can take away a member the deck
// needs (a shape moved on two decks at once: undoing the winning move deletes its value and
// cannot bring back the one it replaced, which the other move already deleted). A step whose
// result does not make a deck gets the members back that the deck held before the step, in the
// same transaction; one that still does not make a deck is not taken.
#pragma once

#include <cstddef>

#include "deck/edit_error.h"
#include "deck/store/deck_handle.h"

namespace qp::deck {

// One undo (or redo) step through the deck's door, taken as a staged change of the live deck
// (staging.h) under the undo manager's origin: true when the step changed the deck. When the result
// does not make a deck, or a shape record that read whole before the step no longer does (listed on
// a slide or not: a peer's later change may list it again), every required member of a shape record
// (kind, name, sourceId, x, y, width, height, geometry) that the step took away is written back in
// the same transaction with the value the record held before the step, and becomes part of the
// step. When that is not enough, and when the step would leave the document read otherwise by a
// peer loading its whole state (an item the step makes that a peer places under another parent, or
// a pending struct or deletion the step makes ready), the change is taken back: the answer is
// false, no update is made, and the deck, its version, its pending structs and the other stack are
// as they were; the refused step leaves its stack (`deck_drop_undo_steps`) with the steps that
// changed nothing above it, as taking a step uses those up, so that the steps below stay reachable.
// The adopted step is one transaction, one update.
//
// The proof reads again only what the step reached: the slides the deck keeps between changes
// stand for the rest of the deck, and an index of the document (made at its first step, then
// kept by an observer of its committed transactions) tells which shape records read whole and
// which stories are not well formed. A step that reached the meta map, the slide order or an
// item of unknown place is proven on the whole deck, inside the same open transaction. A deck
// holding an open transaction refuses the step.
DeckResult<bool> deck_undo_step(DeckState& deck, bool redo);

// Drops the top `steps` steps of the undo (or redo) stack without applying them; what they kept
// for undo may then be collected. No update is made.
DeckStatus deck_drop_undo_steps(DeckState& deck, bool undo_stack, size_t steps);

}  // namespace qp::deck
