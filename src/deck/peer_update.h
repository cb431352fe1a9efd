// Collaboration exchange of a deck with its peers (Yjs update format, version 1): this
// replica's state vector, the update a peer lacks given its state vector (tested by hand before
// anything is decoded), and a peer's update proven before the live deck keeps it: in place
// where the records it reached prove it, else rehearsed on a scratch copy. Client ids cross the
// boundary bare, exactly as the document holds them.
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

// Most updates, and most bytes in all, a deck holds while they wait for missing changes.
inline constexpr uint64_t kMaxHeldUpdates = 1024;
inline constexpr uint64_t kMaxHeldUpdateBytes = 67108864;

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

// Applies a peer's update by the whole-deck road (the caller refuses one above kMaxCollaborationBytes first): decoded
// strictly, applied to a scratch copy of the deck under "pptx:remote", proven to rebuild a
// package there, and only then the exact difference it makes is applied to the live document
// under "pptx:remote". Returns the snapshot of the result. A refusal leaves the live deck as it
// was.
//
// An update that needs changes the deck has not received (a later update of a peer arriving
// before an earlier one) is neither proven nor refused: its effect is incomplete until they
// arrive. The deck holds it (once, within kMaxHeldUpdates and kMaxHeldUpdateBytes; beyond them
// it is refused) and returns its snapshot unchanged. After every adopted update, the held
// updates are rehearsed again: each that is complete now and makes a deck is adopted, one the
// document library refuses is dropped, the others stay held.
//
// An update carries every deletion its sender knows of, so a member's old value may be deleted
// by an update whose new value is in an earlier update not yet received. When an update does not
// make a deck but its items alone do, the items are adopted and the whole update is held until
// its deletions make a deck as well. While the deck holds updates, an update that does not make
// a deck may need one of them or one still on its way: it is held too rather than refused, and
// held updates that make a deck only together are adopted as one.
DeckResult<DeckSnapshot> deck_apply_peer_update_rehearsed(DeckState& deck, std::string_view update);

// The same outcome at a cost that follows the update: an update is applied in a tentative
// transaction of the live deck and proven by reading again only the records it reached; one
// that this cannot prove (see peer_update.cpp) is taken back and goes the rehearsed road above.
DeckStatus deck_adopt_peer_update(DeckState& deck, std::string_view update);
// The in-place road alone: true when the update was adopted, false when it was left to the
// rehearsed road with the deck as it was. Both roads first refuse an update of another session
// (deck/session_guard.h).
DeckResult<bool> deck_adopt_peer_update_in_place(DeckState& deck, std::string_view update);
// `deck_adopt_peer_update`, then the snapshot of the deck.
DeckResult<DeckSnapshot> deck_apply_peer_update(DeckState& deck, std::string_view update);

}  // namespace qp::deck
