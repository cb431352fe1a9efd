// Collaboration exchange of a deck with its peers (Yjs update format, version 1): this
// replica's state vector, the update a peer lacks given its state vector (tested by hand before
// anything is decoded), and a peer's update rehearsed on a scratch copy before the live deck
// takes it. Client ids cross the boundary bare, exactly as the document holds them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crdt/struct_store.h"
#include "deck/deck_state.h"
#include "deck/edit_error.h"
#include "deck/snapshot.h"

namespace qp::deck {

// Most entries a peer's state vector may list.
inline constexpr uint64_t kMaxStateVectorEntries = 65536;
// Largest update, in bytes, a deck accepts from a peer.
inline constexpr uint64_t kMaxCollaborationBytes = 67108864;

// "collaboration payload is {} bytes, exceeds the {}-byte limit"
std::string oversized_update_message(uint64_t size);

// The document's state vector: entry count, then (client id, clock) pairs, as LEB128.
std::string deck_state_vector_bytes(const DeckState& deck);

// A peer's state vector, refused (InvalidStateVector) before any allocation sized by it: empty,
// a malformed or oversized entry count, a count its bytes cannot hold, a malformed pair or
// bytes after the last pair. A client listed twice keeps its last clock.
DeckResult<crdt::StateVector> read_peer_state_vector(std::string_view bytes);

// Everything the deck holds beyond the peer's state vector, as one update.
DeckResult<std::string> deck_diff(const DeckState& deck, std::string_view state_vector);

// Applies a peer's update (the caller refuses one above kMaxCollaborationBytes first): decoded
// strictly, applied in a tentative transaction of the live deck under "pptx:remote", proven
// (the stories it reached checked alone when it reached nothing else, else the whole deck
// rebuilt), and then committed as one transaction; a refusal takes it back exactly.
// Returns the snapshot of the result. A refusal leaves the live deck as it was.
DeckResult<DeckSnapshot> deck_apply_peer_update(DeckState& deck, std::string_view update);
// The same rehearsed on a scratch copy of the whole deck, proven whole, the exact difference
// then applied to the live document: the road whose outcomes the in-place road must reproduce
// (tests compare the two).
DeckResult<DeckSnapshot> deck_apply_peer_update_rehearsed(DeckState& deck, std::string_view update);

}  // namespace qp::deck
