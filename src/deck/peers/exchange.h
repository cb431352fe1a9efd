// A deck's exchange with its peers (Yjs update format, version 1), as callers make it: this
// replica's state vector and whole state, and the update a peer lacks given its state vector.
// Client ids cross the boundary bare, exactly as the document holds them. A peer's update adopted
// through the deck's door: deck/peers/peer_update.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "deck/store/deck_handle.h"
#include "deck/edit_error.h"

namespace qp::deck {

// "collaboration payload is {} bytes, exceeds the {}-byte limit"
std::string oversized_update_message(uint64_t size);

// The document's state vector: entry count, then (client id, clock) pairs, as LEB128.
std::string deck_state_vector_bytes(const DeckState& deck);

// Everything the deck holds beyond the peer's state vector, as one update. The peer's state
// vector is refused (InvalidStateVector) before any allocation sized by it.
DeckResult<std::string> deck_diff(const DeckState& deck, std::string_view state_vector);

// The deck's whole state as one update; the same shared bytes while the change count stays.
std::shared_ptr<const std::string> deck_encode_state(DeckState& deck);
// Whether the deck's whole state, encoded as one update, takes at most `limit` bytes: from the
// size bound while it is current and within the limit, else by encoding the state.
bool deck_state_size_within(DeckState& deck, uint64_t limit);

}  // namespace qp::deck
