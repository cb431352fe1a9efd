// Undo and redo of a deck's local history that never leave the deck unreadable. The document
// library reverts a step item by item; under concurrency that can take away a member the deck
// needs (a shape moved on two decks at once: undoing the winning move deletes its value and
// cannot bring back the one it replaced, which the other move already deleted). A step whose
// result does not make a deck gets the members back that the deck held before the step, in the
// same transaction; one that still does not make a deck is not taken.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "crdt/transaction.h"
#include "deck/store/change_reach.h"
#include "deck/store/deck_state.h"
#include "deck/edit_error.h"
#include "deck/store/undo_index.h"

namespace qp::deck {

// One undo (or redo) step (`deck_undo_step`, declared with the deck's handle in
// deck/store/deck_handle.h), taken as a staged change of the live deck (staging.h) under the undo
// manager's origin: true when the step changed the deck. When the result does not make a deck,
// or a shape record that read whole before the step no longer does (listed on a slide or not: a
// peer's later change may list it again), every required member of a shape record (kind, name,
// sourceId, x, y, width, height, geometry) that the step took away is written back in the same
// transaction with the value the record held before the step, and becomes part of the step.
// When that is not enough, and when the step would leave the document read otherwise by a peer
// loading its whole state (an item the step makes that a peer places under another parent, or
// a pending struct or deletion the step makes ready), the change is taken back: the answer is
// false, no update is made, and the deck, its version, its pending structs and the other stack
// are as they were; the refused step leaves its stack (`deck_drop_undo_steps`) with the steps
// that changed nothing above it, as taking a step uses those up, so that the steps below stay
// reachable. The adopted step is one transaction, one update.
//
// The proof reads again only what the step reached: the slides the deck keeps between changes
// stand for the rest of the deck, and an index of the document (made at its first step, then
// kept by an observer of its committed transactions) tells which shape records read whole and
// which stories are not well formed. A step that reached the meta map, the slide order or an
// item of unknown place is proven on the whole deck, inside the same open transaction. A deck
// holding an open transaction refuses the step.
// Drops the top `steps` steps of the undo (or redo) stack without applying them; what they kept
// for undo may then be collected. No update is made.
DeckStatus deck_drop_undo_steps(DeckState& deck, bool undo_stack, size_t steps);

// Shape records with their required members, in the order of their ids.
using RecordsBefore = std::vector<std::pair<std::string, RequiredMembers>>;
// The shape records of `doc` that read whole, listed on a slide or not.
RecordsBefore deck_readable_shape_records(const crdt::Doc& doc);
// Whether `doc` makes a deck and every record of `before` still reads whole (or is gone).
bool deck_reads_keeping_records(const DeckState& deck, const crdt::Doc& doc, const RecordsBefore& before);
// Writes back into the live record `id` each required member that the record lacks as `read`
// holds it, with the value of `shown`.
DeckStatus deck_restore_shape_members(crdt::Transaction& txn, const crdt::Branch* read, crdt::Branch* live,
                                      const std::string& id, const RequiredMembers& shown);

}  // namespace qp::deck
