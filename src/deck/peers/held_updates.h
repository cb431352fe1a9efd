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

// Whether the update's first client's structs start past what the deck holds of that client (a
// peer's keystroke arriving before the one it follows), read from the first client's header
// alone. Such an update is worth trying to hold from its outline before decoding it.
bool deck_update_starts_early(const DeckState& deck, std::string_view update);

// Holds an update that was tried and waits (one with skips), for its client, as above.
DeckResult<bool> deck_hold_update(DeckState& deck, std::string_view update);

// The held updates tried again after the deck adopted an update: in the order they are tried
// (a peer's updates in the order it made them), each on the deck the ones before it left, in
// passes over the hold until a pass adopts none. The hold keeps its own rules (the order, which
// are complete now, the refusals of those that leave); the road that tries an update is the
// caller's:
//
//   HeldRelease release(deck);
//   while (HeldRelease::Next* next = release.next()) release.settle(try_one(*next));
//   return release.finish();
//
// One that is complete and refused leaves the hold, and `finish` returns InvalidUpdate naming it
// (after trying all of them).
class HeldRelease {
 public:
  explicit HeldRelease(DeckState& deck) : deck_(deck) {}
  HeldRelease(const HeldRelease&) = delete;
  HeldRelease& operator=(const HeldRelease&) = delete;

  // A held update that nothing it needs is missing for now, decoded once for the check and the
  // roads that try it (a road that integrates it takes `decoded` over and leaves it empty).
  struct Next {
    std::string bytes;
    std::optional<crdt::DecodedUpdate> decoded;
    crdt::UpdateOutline outline;
  };
  // The next held update to try; none once a pass over the hold adopted nothing. An update that
  // no longer decodes leaves the hold here, refused; the one given out before and not settled
  // stays held.
  Next* next();
  // What trying the update `next` gave came to: true when it was adopted (it leaves the hold),
  // false when it still waits (it stays), a refusal (it leaves the hold, refused).
  void settle(const DeckResult<bool>& adopted);
  // Whether any held update was adopted; InvalidUpdate naming every one that left refused.
  DeckResult<bool> finish();

 private:
  DeckState& deck_;
  std::optional<Next> current_;
  uint64_t client_ = 0;
  size_t at_ = 0;
  bool pass_open_ = false;
  bool progress_ = true;
  bool any_ = false;
  std::vector<std::string> left_;
};

}  // namespace qp::deck
