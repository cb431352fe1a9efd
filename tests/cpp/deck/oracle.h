// The oracle of the deck's differential tests: a peer's updates rehearsed on a copy of the whole
// deck (its whole-state update loaded into a fresh document that writes with the deck's client
// id), proved whole there, and only then adopted into the live deck as the exact difference they
// make. The library stages the updates in the live deck itself; the tests check that its
// outcomes and messages are the oracle's.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "deck/peer_update.h"

namespace qp::deck::oracle {

// The updates applied in turn to a copy, each in a transaction of its own, proven there as
// `deck_stage_peer_updates` proves them staged.
DeckResult<std::unique_ptr<PeerTrial>> peer_updates_rehearse(DeckState& deck, std::vector<crdt::DecodedUpdate> updates);

// `deck_apply_peer_update_whole` with every whole-deck trial rehearsed on a copy.
DeckResult<DeckSnapshot> peer_update_apply(DeckState& deck, std::string_view update);

}  // namespace qp::deck::oracle
