// Collaboration exchange of a deck with its peers (Yjs update format, version 1): this
// replica's state vector, the update a peer lacks given its state vector (tested by hand before
// anything is decoded), and a peer's update staged in the live deck and proven before the deck
// keeps it: on the records it reached where they prove it, else on the whole deck inside the
// same staged change. Client ids cross the boundary bare, exactly as the document holds them.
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

// Updates tried on the whole deck. Going without `adopt` leaves the deck as it was.
class PeerTrial {
 public:
  virtual ~PeerTrial() = default;
  // Keeps the result in the live deck under "pptx:remote", as a peer's update is kept.
  virtual DeckStatus adopt() = 0;
  bool waiting = false;                // the updates need changes that have not arrived
  std::optional<DeckSnapshot> proven;  // the result's snapshot, when none waits
};
// How updates are tried: the library stages them in the live deck (below); the tests' oracle
// rehearses them on a copy of the whole deck.
using PeerTrialRoad = DeckResult<std::unique_ptr<PeerTrial>> (*)(DeckState& deck,
                                                                 std::vector<crdt::DecodedUpdate> updates);

// The updates applied in turn in a tentative change of the live deck under "pptx:remote"; when
// none leaves anything waiting for changes that have not arrived (its effect is not complete
// then, and it is not proven), the staged deck is rebuilt whole into a package inside the change
// and proven (`deck_prove_peer_result`). A failure takes the change back.
DeckResult<std::unique_ptr<PeerTrial>> deck_stage_peer_updates(DeckState& deck,
                                                               std::vector<crdt::DecodedUpdate> updates);

// Applies a peer's update by the whole-deck road (the caller refuses one above
// kMaxCollaborationBytes first): decoded strictly, tried by `road`, and kept only when the
// whole result is proven. Returns the snapshot of the result. A refusal leaves the live deck as
// it was.
//
// An update that needs changes the deck has not received (a later update of a peer arriving
// before an earlier one) is neither adopted nor refused: the deck holds it, within bounds per
// client and in all, and returns its snapshot unchanged (deck/peers/held_updates.h). After every
// adopted update, the held updates are tried again and adopted when they make a deck; one that
// leaves the hold otherwise is refused to the face of the call that makes it leave.
//
// An update that does not wait and does not make a deck for another reason is refused whole.
DeckResult<DeckSnapshot> deck_apply_peer_update_whole(DeckState& deck, std::string_view update,
                                                      PeerTrialRoad road = deck_stage_peer_updates);

// `deck_adopt_peer_update` (deck/door/exchange.h) makes the same outcome at a cost that follows the
// update: an update is applied in a tentative transaction of the live deck and proven by reading
// again only the records it reached, with the same rule; one that waits is held at once; one
// that this cannot prove (see peer_update.cpp) is taken back and goes the whole-deck road above.
// The road on the update's reach alone: true when the update was adopted, false when it was left to the
// whole-deck road with the deck as it was. Both roads first refuse an update of another session
// (deck/peers/session_guard.h).
DeckResult<bool> deck_adopt_peer_update_on_reach(DeckState& deck, std::string_view update);

}  // namespace qp::deck
