// Collaboration exchange of a deck with its peers (Yjs update format, version 1): this
// replica's state vector, the update a peer lacks given its state vector (tested by hand before
// anything is decoded), and a peer's update staged in the live deck and proven before the deck
// keeps it: on the records it reached where they prove it, else on the whole deck inside a
// change of its own. Client ids cross the boundary bare, exactly as the document holds them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <memory>
#include <optional>
#include <vector>

#include "crdt/struct_store.h"
#include "crdt/update.h"
#include "deck/door/change_proof.h"
#include "deck/store/deck_state.h"
#include "deck/edit_error.h"
#include "deck/door/exchange.h"
#include "deck/limits.h"
#include "deck/snapshot.h"
#include "model/fill.h"
#include "model/shape_tree.h"

namespace qp::deck {

// A peer's state vector, refused (InvalidStateVector) before any allocation sized by it: empty,
// a malformed or oversized entry count, a count its bytes cannot hold, a malformed pair or
// bytes after the last pair. A client listed twice keeps its last clock.
DeckResult<crdt::StateVector> read_peer_state_vector(std::string_view bytes);

// A peer's update refused because the document library refuses it or its result makes no deck,
// with what the host does about it. The kind stays `why`'s.
EditError deck_refused_peer_update(const EditError& why);

// A peer's update (`deck_adopt_peer_update`, deck/door/exchange.h) is decoded once, and refused
// first when another session made it (deck/peers/session_guard.h). One that needs changes the
// deck has not received (a later update of a peer arriving before an earlier one) is neither
// adopted nor refused: the deck holds it, within bounds per client and in all
// (deck/peers/held_updates.h). Any other is applied in a change of the live deck under
// "pptx:remote" and proven on the records it reached; where that proof cannot decide (see
// peer_update.cpp), the change is taken back and the update goes through the door again, to be
// rebuilt whole into a package inside the change and proven there. It is adopted when proven and
// refused whole otherwise, the deck left as it was. After every adopted update the held updates
// are tried again the same way; one that leaves the hold otherwise is refused to the face of the
// call that makes it leave.

}  // namespace qp::deck
