// Speaker notes, set as an undo step of their own, and the removal of shape records with all
// their group descendants and the stories they own.
#pragma once

#include <string_view>
#include <vector>

#include "crdt/transaction.h"
#include "deck/deck_state.h"
#include "deck/edit_error.h"

namespace qp::deck {

// Replaces the slide's "notes"; an undo barrier before and after the transaction keeps the
// edit out of its neighbours' undo steps.
DeckStatus deck_set_slide_notes(DeckState& deck, EditOrigin origin, std::string_view slide_id, std::string_view notes);

// Removes the shapes, their descendants (children first) and their stories inside the caller's
// transaction. Everything is collected first, so a failure removes nothing.
DeckStatus deck_remove_shape_subtree(crdt::Doc& doc, crdt::Transaction& txn, const std::vector<std::string>& shape_ids);

}  // namespace qp::deck
