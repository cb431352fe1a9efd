// Identifiers of new comments. A comment made in the deck is saved under a GUID-shaped
// identifier made from its deck identifier, so a deck saved, reopened and edited again would
// mint "comment:{client}:0" once more and collide with the comment saved the first time. New
// identifiers therefore skip every value whose identifier or GUID the deck or its source
// package already holds.
#pragma once

#include <string>
#include <string_view>

#include "deck/store/deck_state.h"
#include "deck/ids.h"

namespace qp::deck {

// (`guid_from_text`, the GUID a comment is saved under: deck/ids.h.)

// "comment:{client id}:{n}" from the deck's id counter, taking further counter values while the
// identifier or its GUID equals an identifier (or, for GUIDs, the GUID of an identifier) of a
// comment record in the deck (also one since removed), or an identifier or parent of a comment in
// the source package.
// GUIDs compare without regard to letter case.
std::string deck_new_comment_id(DeckState& deck);

}  // namespace qp::deck
