// Undo and redo of a deck's local history that never leave the deck unreadable. The document
// library reverts a step item by item; under concurrency that can take away a member the deck
// needs (a shape moved on two decks at once: undoing the winning move deletes its value and
// cannot bring back the one it replaced, which the other move already deleted). A step whose
// result does not make a deck gets the members back that the deck held before the step.
#pragma once

#include "crdt/transaction.h"
#include "deck/change_reach.h"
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
//
// The check reads again only what the step reached: the slides the deck keeps between changes
// stand for the rest of the deck, and an index of the document (made at its first step, then
// kept by an observer of its transactions) tells which shape records read whole and which
// stories are not well formed. The whole road below is taken by a deck that holds an open
// transaction, and by a document that a peer would not load from its whole-state update exactly
// as it is held: one with pending structs or deletions, or one holding an item that undo placed
// under another parent than its neighbours' (see undo_step.cpp); a step that makes such an item
// is checked on the whole deck as peers read it.
DeckResult<bool> deck_undo_step(DeckState& deck, bool redo);

// The same step checked on the whole deck: every record read before the step, and the result
// read as a peer reads it, from the deck's whole-state update loaded into a fresh document.
DeckResult<bool> deck_undo_step_whole(DeckState& deck, bool redo);

// The deck's change observer notes every committed change in the undo index once the deck has
// one, with the change's reach (computed once for the index and the read cache; null when the
// index does not want it).
bool undo_index_wants_reach(const UndoRecordIndex& index);
void undo_index_note(UndoRecordIndex& index, const crdt::TransactionSummary& s, const ChangeReach* reach);

}  // namespace qp::deck
