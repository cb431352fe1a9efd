// A peer's update adopted through the deck's door: staged in the live deck and proven before the
// deck keeps it, on the records it reached where they prove it, else on the whole deck inside a
// change of its own. The rest of the exchange with peers (state vectors, the update a peer lacks,
// the whole state) is exchange.h.
#pragma once

#include <string_view>

#include "deck/edit_error.h"
#include "deck/store/deck_handle.h"
#include "deck/store/read_cache.h"

namespace qp::deck {

// A peer's update refused because the document library refuses it or its result makes no deck,
// with what the host does about it. The kind stays `why`'s.
EditError deck_refused_peer_update(const EditError& why);

// Adopts a peer's update (the caller refuses one above kMaxCollaborationBytes first) at a cost
// that follows the update: applied in a change of the live deck and proven on the records it
// reached, else on the whole deck. An update that waits for changes the deck has not received,
// or whose deletions alone keep it from making a deck, is held until it does; after every
// adopted update the held ones are tried again. An update of another session, or one that does
// not make a deck, is refused whole and leaves the deck as it was.
//
// The update is decoded once, and refused first when another session made it
// (deck/peers/session_guard.h). One that needs changes the deck has not received (a later update of
// a peer arriving before an earlier one) is neither adopted nor refused: the deck holds it, within
// bounds per client and in all (deck/peers/held_updates.h). Any other is applied in a change of the
// live deck under "pptx:remote" and proven on the records it reached; where that proof cannot
// decide (see peer_update.cpp), the change is taken back and the update goes through the door
// again, to be rebuilt whole into a package inside the change and proven there. It is adopted when
// proven and refused whole otherwise, the deck left as it was. After every adopted update the held
// updates are tried again the same way; one that leaves the hold otherwise is refused to the face
// of the call that makes it leave.
//
// `quiet`, when given, holds kept slide reads only to follow them (DeckReadCache::QuietHolder),
// for the length of the call: reads it holds so are brought up to date in place.
DeckStatus deck_adopt_peer_update(DeckState& deck, std::string_view update,
                                  const DeckReadCache::QuietHolder* quiet = nullptr);

// Whether a peer's update that typed characters into one kept story alone is proven by the
// narrow road made for it (on by default) or by the proof on the reach every other update takes:
// both reach the same verdict and leave the same reads and counts, which tests compare.
void deck_set_typed_peer_road(bool enabled);

}  // namespace qp::deck
