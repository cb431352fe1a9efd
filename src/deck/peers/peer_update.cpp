#include "deck/peers/peer_update.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crdt/apply_update.h"
#include "crdt/lib0_decoder.h"
#include "crdt/map.h"
#include "crdt/update_decoder.h"
#include "crdt/update_encoder.h"
#include "deck/deck_try.h"
#include "deck/peers/held_updates.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/store/package_rebuild.h"
#include "deck/store/source_shapes.h"
#include "deck/door/updates.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/story.h"
#include "deck/store/story_typing.h"
#include "deck/store/change_reach.h"
#include "deck/store/read_cache.h"
#include "deck/door/change.h"
#include "deck/door/change_proof.h"
#include "deck/peers/session_guard.h"
#include "deck/door/staging.h"
#include "model/json/text_json.h"

namespace qp::deck {

namespace {

EditError bad_state_vector(std::string text) {
  return EditError::with_text(EditError::Kind::InvalidStateVector, std::move(text));
}

// The entry count: at most five LEB128 bytes, fitting 32 bits. Returns the bytes it took.
std::optional<size_t> read_entry_count(std::string_view bytes, uint64_t& count) {
  count = 0;
  for (size_t i = 0; i < 5; ++i) {
    if (i == bytes.size()) return std::nullopt;
    auto b = static_cast<uint8_t>(bytes[i]);
    if (i == 4 && b > 15) return std::nullopt;
    count |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return i + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string oversized_update_message(uint64_t size) {
  return "collaboration payload is " + std::to_string(size) + " bytes, exceeds the " +
         std::to_string(kMaxCollaborationBytes) + "-byte limit";
}

std::string deck_state_vector_bytes(const DeckState& deck) { return crdt::encode_state_vector(*deck.doc); }

EditError deck_refused_peer_update(const EditError& why) {
  // Only the library's refusals of the update itself, and documents that no reading makes into a
  // deck, come here: an exchange would bring the same update back to be refused again.
  const bool plain_text = why.kind == EditError::Kind::InvalidDeckState || why.kind == EditError::Kind::InvalidUpdate;
  EditError out = plain_text ? why : EditError::invalid_deck_state(why.message());
  out.text += "; the update is refused whole and nothing of it is kept, and an exchange would bring it back to be "
             "refused again: the peer that made it, and every replica that took it, must reopen: open the original "
             "bytes of the session with a fresh client id and apply this deck's state_as_update()";
  return out;
}

DeckResult<crdt::StateVector> read_peer_state_vector(std::string_view bytes) {
  if (bytes.empty()) return err(bad_state_vector("state vector is empty"));
  uint64_t count = 0;
  auto taken = read_entry_count(bytes, count);
  if (!taken) return err(bad_state_vector("invalid state vector entry count"));
  if (count > kMaxStateVectorEntries) {
    return err(bad_state_vector("state vector contains " + std::to_string(count) + " entries, exceeds the " +
                                std::to_string(kMaxStateVectorEntries) + "-entry limit"));
  }
  if (count > (bytes.size() - *taken) / 2) return err(bad_state_vector("state vector entry count exceeds its payload"));

  crdt::Lib0Decoder d(bytes);
  uint64_t again = 0;
  d.read_var_uint(again);
  crdt::StateVector out;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t client = 0;
    uint64_t clock = 0;
    if (!crdt::read_state_vector_entry(d, client, clock)) {
      return err(bad_state_vector(d.error().message()));
    }
    out[client] = clock;
  }
  if (!d.at_end()) return err(bad_state_vector("state vector contains trailing bytes"));
  return out;
}

DeckResult<std::string> deck_diff(const DeckState& deck, std::string_view state_vector) {
  QP_DECK_TRY(sv, read_peer_state_vector(state_vector));
  QP_DECK_TRY(since, deck_update_since(*deck.doc, *sv));
  return std::move(since->bytes);
}

namespace {

DeckResult<bool> adopt_held_on_reach(DeckState& deck, std::optional<crdt::DecodedUpdate>& decoded,
                                     const crdt::UpdateOutline& outline);

// The held updates that an update just adopted may complete, tried after it. The adopted update
// stands whatever they meet: where memory runs out among them, the ones not adopted stay held,
// to be tried with the next update.
DeckResult<bool> adopt_held_after(DeckState& deck, PeerTrialRoad road) {
  try {
    return deck_adopt_held_updates(deck, road, adopt_held_on_reach);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The live deck's snapshot, read as the proof of an update reads it.
DeckResult<DeckSnapshot> live_snapshot(const DeckState& deck) {
  QP_DECK_TRY(proven, package_from_meta(*deck.doc, deck_source(deck)));
  return std::move(proven->snapshot);
}

}  // namespace

namespace {

// The updates staged in a change of the live deck.
class StagedPeerTrial final : public PeerTrial {
 public:
  explicit StagedPeerTrial(DeckChange change) : change_(std::move(change)) {}
  DeckStatus adopt() override {
    change_.adopt();
    return Unit{};
  }

 private:
  DeckChange change_;
};

// A peer's update, or held updates together, as a change through the deck's door; one proven
// on its reach is proven on nothing else (the whole-deck road takes over where it does not decide).
ChangeSpec peer_change(ProofScope scope) {
  ChangeSpec spec;
  spec.road = ChangeRoad::Peer;
  spec.scope = scope;
  spec.reach_only = scope == ProofScope::Reach;
  return spec;
}

}  // namespace

DeckResult<std::unique_ptr<PeerTrial>> deck_stage_peer_updates(DeckState& deck,
                                                               std::vector<crdt::DecodedUpdate> updates) {
  const PeerProofBase base = deck_peer_proof_base(deck);
  QP_DECK_TRY(change, DeckChange::open(deck, peer_change(ProofScope::Whole)));
  bool waiting = false;
  for (crdt::DecodedUpdate& update : updates) {
    auto applied = crdt::apply_update(change->txn(), std::move(update));
    if (!applied) return err(format_block_parent_error(applied.error()));
    waiting = *applied == crdt::ApplyOutcome::Pending;
  }
  if (waiting) {
    auto out = std::make_unique<StagedPeerTrial>(std::move(*change));
    out->waiting = true;
    return std::unique_ptr<PeerTrial>(std::move(out));
  }
  ProofInput input;
  input.base = &base;
  input.keep_snapshot = true;
  QP_DECK_TRY(proven, change->prove(input));
  auto out = std::make_unique<StagedPeerTrial>(std::move(*change));
  out->proven = std::move(proven->snapshot);
  return std::unique_ptr<PeerTrial>(std::move(out));
}

namespace {

// The whole-deck road for an update decoded once by the caller, with its outline. `hold_checked`:
// the caller already ran the hold check on the deck as it is (it did not hold the update).
DeckResult<DeckSnapshot> apply_whole(DeckState& deck, std::string_view update, crdt::DecodedUpdate decoded,
                                     const crdt::UpdateOutline& outline, PeerTrialRoad road, bool hold_checked) {
  QP_DECK_TRY(own_session, deck_refuse_other_session(deck, outline));
  if (!hold_checked) {
    QP_DECK_TRY(held_now, deck_hold_if_waiting(deck, update, outline));
    if (*held_now) return live_snapshot(deck);
  }
  // An update that needs nothing missing and does not make a deck is refused whole.
  std::vector<crdt::DecodedUpdate> one;
  one.push_back(std::move(decoded));
  DeckSnapshot proven;
  {
    auto trial = road(deck, std::move(one));
    if (!trial) return err(deck_refused_peer_update(trial.error()));
    if (!(*trial)->waiting) {
      QP_DECK_TRY(adopted, (*trial)->adopt());
      proven = std::move(*(*trial)->proven);
    } else {
      trial->reset();  // the deck as it was, before the update is held
      QP_DECK_TRY(held, deck_hold_update(deck, update));
      return live_snapshot(deck);
    }
  }
  if (deck.held_updates.empty()) return proven;
  QP_DECK_TRY(more, adopt_held_after(deck, road));
  if (!*more) return proven;
  return live_snapshot(deck);
}

}  // namespace

DeckResult<DeckSnapshot> deck_apply_peer_update_whole(DeckState& deck, std::string_view update, PeerTrialRoad road) {
  auto decoded = deck_decode_update(update);
  if (!decoded) return err(EditError::invalid_update(std::move(decoded.error())));
  const crdt::UpdateOutline outline = crdt::update_outline(*decoded);
  return apply_whole(deck, update, std::move(*decoded), outline, road, false);
}

namespace {

// A peer's update applied in a change of the live deck and proven on what it reached alone (the
// door's proof, change_proof.h). The update is adopted when that holds; anything else (an update
// that does not decode or waits for missing changes, held updates, a reach that does not decide,
// a proof that fails) is taken back and left to the whole-deck road, which gives the outcome and
// the message. Returns whether the update was adopted here (held updates are the caller's).
// Integration takes the decoded update over (copying a large update's contents costs about what
// decoding it does): `decoded` is left empty once it is integrated, and the whole-deck road then
// decodes the bytes again. `hold_checked`: the hold check (deck_hold_if_waiting) passed on this
// outline just before, with the deck as it is, which already tested the session and the wait.
DeckResult<bool> adopt_decoded_on_reach(DeckState& deck, std::optional<crdt::DecodedUpdate>& decoded,
                                        const crdt::UpdateOutline& outline, bool hold_checked = false) {
  if (deck.staging || deck.doc->in_transaction() || crdt::has_pending(*deck.doc)) return false;
  if (!hold_checked) {
    QP_DECK_TRY(own_session, deck_refuse_other_session(deck, outline));
    const crdt::UpdateOutline* const one = &outline;
    if (deck_outline_has_skips(outline) || deck_outlines_would_wait(*deck.doc, {&one, 1})) return false;
  } else if (deck_outline_has_skips(outline)) {
    return false;
  }
  QP_DECK_TRY(change, DeckChange::open(deck, peer_change(ProofScope::Reach)));
  auto applied = crdt::apply_update(change->txn(), std::move(*decoded));
  decoded.reset();
  if (!applied || *applied != crdt::ApplyOutcome::Applied || crdt::has_pending(*deck.doc)) return false;
  ProofInput input;
  input.reach_only = true;
  auto proven = change->prove(input);
  if (!proven || !proven->decided) return false;
  change->adopt();
  return true;
}

DeckResult<bool> adopt_on_reach(DeckState& deck, std::string_view update) {
  if (deck.staging || deck.doc->in_transaction() || crdt::has_pending(*deck.doc)) return false;
  auto decoded = deck_decode_update(update);
  if (!decoded) return false;
  const crdt::UpdateOutline outline = crdt::update_outline(*decoded);
  std::optional<crdt::DecodedUpdate> taken(std::move(*decoded));
  return adopt_decoded_on_reach(deck, taken, outline);
}

// The reach road of held updates, decoded once by the caller.
DeckResult<bool> adopt_held_on_reach(DeckState& deck, std::optional<crdt::DecodedUpdate>& decoded,
                                     const crdt::UpdateOutline& outline) {
  return adopt_decoded_on_reach(deck, decoded, outline);
}

// After an update was adopted on its reach: the held updates it may complete are tried.
DeckResult<bool> adopted_on_reach(DeckState& deck, bool reached) {
  if (reached && !deck.held_updates.empty()) {
    QP_DECK_TRY(more, adopt_held_after(deck, deck_stage_peer_updates));
  }
  return reached;
}

}  // namespace

DeckResult<bool> deck_adopt_peer_update_on_reach(DeckState& deck, std::string_view update) {
  QP_DECK_TRY(reached, adopt_on_reach(deck, update));
  return adopted_on_reach(deck, *reached);
}

DeckStatus deck_adopt_peer_update(DeckState& deck, std::string_view update) {
  // The update is decoded once for the hold check and both roads (unless it was integrated on its
  // reach and taken back), and an update that waits is held before anything is integrated. One
  // that does not decode is refused as it was before decoding came first: a small one at once, a
  // larger one after the hold check on its outline read from the bytes, which may hold it.
  auto decoded = deck_decode_update(update);
  if (!decoded) {
    if (!deck_decode_before_hold(deck, update)) {
      QP_DECK_TRY(held, deck_hold_if_waiting(deck, update));
      if (*held) return Unit{};
    }
    return err(EditError::invalid_update(std::move(decoded.error())));
  }
  const crdt::UpdateOutline outline = crdt::update_outline(*decoded);
  QP_DECK_TRY(held, deck_hold_if_waiting(deck, update, outline));
  if (*held) return Unit{};
  std::optional<crdt::DecodedUpdate> kept(std::move(*decoded));
  QP_DECK_TRY(on_reach, adopt_decoded_on_reach(deck, kept, outline, true));
  QP_DECK_TRY(reached, adopted_on_reach(deck, *on_reach));
  if (*reached) return Unit{};
  if (!kept) {
    auto again = deck_decode_update(update);
    if (!again) return err(EditError::invalid_update(std::move(again.error())));
    kept = std::move(*again);
  }
  QP_DECK_TRY(whole, apply_whole(deck, update, std::move(*kept), outline, deck_stage_peer_updates, true));
  return Unit{};
}

}  // namespace qp::deck
