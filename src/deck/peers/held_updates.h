// Peers' updates a deck holds instead of integrating them yet: an update that needs changes the
// deck has not received (a later update of a peer arriving before an earlier one). Only that:
// an update that needs nothing missing is judged at once, whatever it deletes, so its verdict does
// not wait on updates that may never come. A held update is kept as its bytes, tried again
// whenever the deck adopts an update, and judged as soon as nothing it needs is missing.
//
// Nothing leaves the hold silently: a held update goes only when it is adopted, or refused to the
// face of the call that makes it go (a bound reached, a proof or the document library refusing it
// once it is complete), with InvalidUpdate naming its client and clocks and what the host does.
// While updates are held, edit batches are refused, so the host knows too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/doc.h"
#include "crdt/update.h"
#include "deck/store/deck_state.h"
#include "deck/edit_error.h"
#include "deck/peers/peer_update.h"

namespace qp::deck {

// Whether applying the updates in turn would leave something waiting for changes the deck has
// not received: a client's structs that do not follow on what the deck (or an earlier of the
// updates) holds of that client, an origin or parent that is not known, or a deletion of clocks
// that are not known. Only for a deck that holds nothing waiting itself.
bool deck_outlines_would_wait(const crdt::Doc& doc, std::span<const crdt::UpdateOutline* const> updates);
bool deck_outline_has_skips(const crdt::UpdateOutline& update);

// The held updates held for a client id `update` writes under (the peer whose changes they carry,
// or whose earlier changes they wait for), each named "client C, clocks a to b".
std::vector<std::string> deck_held_updates_sharing_a_writer(const DeckState& deck, const crdt::UpdateOutline& update);

// Holds a peer's update that would wait, without integrating anything: true when held; false
// when the update is the caller's to try (it does not decode, carries skips, or waits for
// nothing). Refused, before any integration, when it names another session
// (deck/peers/session_guard.h), when its structs and deletions alone are more than the document lets
// wait, or when its client's share of the hold is full. When the deck's whole hold is full, the
// client holding the most gives way, its oldest update refused to this call's face after the new
// one is held.
DeckResult<bool> deck_hold_if_waiting(DeckState& deck, std::string_view update);
// The same for an update whose outline the caller has (of an update it decoded first).
DeckResult<bool> deck_hold_if_waiting(DeckState& deck, std::string_view update, const crdt::UpdateOutline& outline);
// Whether an update is small enough that it cannot carry more structs and deletions than the
// document lets wait: no longer in bytes than the document's pending limit (nor than the default
// limit). A larger update that does not decode is still held when its outline, read from the
// bytes, waits (as one that waits is judged only once complete).
bool deck_decode_before_hold(const DeckState& deck, std::string_view update);

// Holds an update that was tried and waits (one with skips), for its client, as above.
DeckResult<bool> deck_hold_update(DeckState& deck, std::string_view update);

// Tries the held updates again after the deck adopted an update: each that is complete now is
// proven on its reach by `reach` where that road can (true when it adopted the update), else on
// the whole deck by `road`, and adopted when it makes a deck, in the order they arrived, each on
// the deck the ones before it left. One that is complete and refused leaves the hold and this
// call returns InvalidUpdate naming it (after trying all of them). Returns whether any was
// adopted. Each held update is decoded once for the check and both roads: `reach` takes the
// decoded update and its outline, and leaves `decoded` empty once it integrated it (the whole-deck
// road then decodes the bytes again).
using PeerReachRoad = DeckResult<bool> (*)(DeckState& deck, std::optional<crdt::DecodedUpdate>& decoded,
                                           const crdt::UpdateOutline& outline);
DeckResult<bool> deck_adopt_held_updates(DeckState& deck, PeerTrialRoad road, PeerReachRoad reach);

}  // namespace qp::deck
