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
#include "deck/limits.h"
#include "deck/snapshot.h"

namespace qp::deck {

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
// package there and to be what the save relies on (save_proof.h, the rule every road proves),
// and only then the exact difference it makes is applied to the live document under
// "pptx:remote". Returns the snapshot of the result. A refusal leaves the live deck as it was.
//
// An update that needs changes the deck has not received (a later update of a peer arriving
// before an earlier one) is neither proven nor refused: its effect is incomplete until they
// arrive. The deck holds it once, without rehearsing it, and returns its snapshot unchanged. Held updates are budgeted
// per client (kMaxHeldUpdatesPerClient, kMaxHeldUpdateBytesPerClient: beyond them the update is
// refused naming the client) and in all (kMaxHeldUpdates, kMaxHeldUpdateBytes: beyond them the
// client holding the most gives way, its oldest held update dropped first), so one stalled peer
// cannot make another peer's early updates be refused. After every adopted update, the held
// updates are proven again, in place where the in-place road can (below), else rehearsed: each
// that is complete now and makes a deck is adopted (held
// updates that make a deck only together are adopted as one); one that is complete and does not
// make a deck, or that the document library refuses, is dropped; the others stay held.
//
// An update that does not wait and does not make a deck is refused whole, also when it only
// deletes a member whose new value is in an update not yet received (an update carries every
// deletion its sender knows of): none of it is adopted.
DeckResult<DeckSnapshot> deck_apply_peer_update_rehearsed(DeckState& deck, std::string_view update);

// The same outcome at a cost that follows the update: an update is applied in a tentative
// transaction of the live deck and proven by reading again only the records it reached, with
// the same rule; one that waits is held at once; one that this cannot prove (see
// peer_update.cpp) is taken back and goes the rehearsed road above.
DeckStatus deck_adopt_peer_update(DeckState& deck, std::string_view update);
// The in-place road alone: true when the update was adopted, false when it was left to the
// rehearsed road with the deck as it was. Both roads first refuse an update of another session
// (deck/session_guard.h).
DeckResult<bool> deck_adopt_peer_update_in_place(DeckState& deck, std::string_view update);
// `deck_adopt_peer_update`, then the snapshot of the deck.
DeckResult<DeckSnapshot> deck_apply_peer_update(DeckState& deck, std::string_view update);

}  // namespace qp::deck
