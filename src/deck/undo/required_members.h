// The members a deck needs of every shape record (kind, name, sourceId, x, y, width, height,
// geometry), as an undo step's rule reads and restores them: which records read whole before a
// step, whether they still do after it, and writing back what a step took away.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "crdt/doc.h"
#include "crdt/transaction.h"
#include "deck/edit_error.h"
#include "deck/snapshot.h"
#include "deck/store/deck_state.h"
#include "deck/store/undo_index.h"

namespace qp::deck {

// The required members of a shape as it reads.
RequiredMembers shape_required_members(const ShapeSnapshot& shape);
// Whether the record holds every required member (the reading is lenient: a member taken away
// reads as its default, so a step that took one away is known by the member's absence).
bool deck_holds_required_members(const crdt::Branch* shapes, const std::string& id);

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
