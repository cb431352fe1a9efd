// The removal of shape records with all their group descendants and the stories they own.
#pragma once

#include <string_view>
#include <vector>

#include "crdt/transaction.h"
#include "deck/store/deck_state.h"
#include "deck/edit_error.h"
#include "deck/front/slide_edit.h"

namespace qp::deck {

// Removes the shapes, their descendants (children first) and their stories inside the caller's
// transaction, each shape's as it reads them (deck_shape_identity, with the deck's source
// `package`). Everything is collected first, so a failure removes nothing.
DeckStatus deck_remove_shape_subtree(crdt::Doc& doc, crdt::Transaction& txn, const std::vector<std::string>& shape_ids,
                                     const model::PptxPackage* package);

}  // namespace qp::deck
