#include "deck/peers/peer_update.h"

#include <algorithm>
#include <atomic>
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
#include "deck/peers/exchange.h"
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
#include "deck/limits.h"
#include "deck/store/deck_state.h"
#include "model/json/text_json.h"

namespace qp::deck {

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

namespace {

std::atomic<bool> g_typed_road{true};

bool typed_road_enabled() { return g_typed_road.load(std::memory_order_relaxed); }

}  // namespace

void deck_set_typed_peer_road(bool enabled) { g_typed_road.store(enabled, std::memory_order_relaxed); }

namespace {

// A peer's update as a change through the deck's door; one proven on its reach is proven on
// nothing else (the update then goes through the door again, to be proven whole, where the reach
// does not decide).
ChangeSpec peer_change(ProofScope scope) {
  ChangeSpec spec;
  spec.road = ChangeRoad::Peer;
  spec.scope = scope;
  spec.reach_only = scope == ProofScope::Reach;
  return spec;
}

// A peer's update applied in a change of the live deck and proven on what it reached alone (the
// door's proof, change_proof.h). The update is adopted when that holds; anything else (an update
// that waits for missing changes, a reach that does not decide, a proof that fails) is taken
// back and left to the whole deck, which gives the outcome and the message. Returns whether the
// update was adopted here. Integration takes the decoded update over (copying a large update's
// contents costs about what decoding it does): `decoded` is left empty once it is integrated,
// and the whole deck's road then decodes the bytes again. `hold_checked`: the hold check
// (deck_hold_if_waiting) passed on this outline just before, with the deck as it is, which
// already tested the session and the wait.
// `outline`: the update's outline, or null where the update is one item the document takes at
// once (crdt::ready_lone_item) whose clients were found to be of this session: such an update
// waits for nothing and has no skips. `lone_struct`: that item read alone from `bytes`
// (crdt::decode_lone_struct), `decoded` then left empty.
// Whether an update with this outline may take the road on its reach: of this session (tested
// here unless `hold_checked`), without skips, and waiting for nothing.
[[gnu::noinline, gnu::cold]] DeckResult<bool> outline_takes_reach(DeckState& deck, const crdt::UpdateOutline& outline,
                                                            bool hold_checked) {
  if (!hold_checked) {
    QP_DECK_TRY(own_session, deck_refuse_other_session(deck, outline));
    const crdt::UpdateOutline* const one = &outline;
    return !deck_outline_has_skips(outline) && !deck_outlines_would_wait(*deck.doc, {&one, 1});
  }
  return !deck_outline_has_skips(outline);
}

// The update integrated whole in the change's transaction (decoded again from `bytes` where
// `decoded` is empty): whether it was applied with nothing left pending.
[[gnu::noinline, gnu::cold]] bool apply_whole_on_reach(const DeckState& deck, crdt::Transaction& txn,
                                                       std::optional<crdt::DecodedUpdate>& decoded, std::string_view bytes) {
  if (!decoded) {
    // The item read alone was not taken so: the update whole, as the bytes give it.
    auto again = crdt::decode_update(bytes);
    if (!again) return false;
    decoded = std::move(*again);
  }
  auto applied = crdt::apply_update(txn, std::move(*decoded));
  if (!applied || *applied != crdt::ApplyOutcome::Applied || crdt::has_pending(*deck.doc)) {
    decoded.reset();
    return false;
  }
  return true;
}

DeckResult<bool> adopt_on_reach(DeckState& deck, std::optional<crdt::DecodedUpdate>& decoded,
                                const crdt::UpdateOutline* outline, bool hold_checked,
                                crdt::BlockRef* lone_struct = nullptr, std::string_view bytes = {}) {
  if (deck.staging || deck.doc->in_transaction() || crdt::has_pending(*deck.doc)) [[unlikely]] return false;
  if (outline) [[unlikely]] {
    QP_DECK_TRY(open, outline_takes_reach(deck, *outline, hold_checked));
    if (!*open) return false;
  }
  QP_DECK_TRY(change, DeckChange::open(deck, peer_change(ProofScope::Reach)));
  // The item a lone-item update added: the transaction's only change.
  const crdt::Item* lone = outline        ? nullptr
                           : lone_struct ? crdt::apply_lone_struct(change->txn(), *lone_struct)
                                         : crdt::apply_lone_item(change->txn(), *decoded);
  if (!lone) [[unlikely]] {
    if (!apply_whole_on_reach(deck, change->txn(), decoded, bytes)) return false;
  }
  decoded.reset();
  ProofInput input;
  input.reach_only = true;
  // Characters typed into one story a kept slide reads, and nothing else (a peer's keystroke):
  // its reach is that story alone, and the proof may take the typing as found here.
  std::optional<TypedAlone> alone = typed_road_enabled() && deck.roots.stories
                                        ? story_typed_alone(change->txn(), *deck.roots.stories, lone)
                                        : std::nullopt;
  if (alone && deck.read_cache->reads_story(*alone->key)) {
    deck.known_reach = DeckState::KnownReach{change_stamp(change->txn()), deck_one_story_reach(*alone->key), nullptr};
    input.typed_alone = &*alone;
  }
  auto proven = change->prove(input);
  if (!proven || !proven->decided) return false;
  change->adopt();
  return true;
}

// The update applied in a change of the live deck under "pptx:remote"; when it leaves nothing
// waiting for changes that have not arrived (its effect is not complete then, and it is not
// proven), the staged deck is rebuilt whole into a package inside the change and proven against
// the deck as it was (`deck_prove_peer_result`). True when adopted; false when it waits (taken
// back). A refusal takes the change back.
DeckResult<bool> adopt_whole(DeckState& deck, crdt::DecodedUpdate update) {
  const PeerProofBase base = deck_peer_proof_base(deck);
  QP_DECK_TRY(change, DeckChange::open(deck, peer_change(ProofScope::Whole)));
  auto applied = crdt::apply_update(change->txn(), std::move(update));
  if (!applied) return err(format_block_parent_error(applied.error()));
  if (*applied == crdt::ApplyOutcome::Pending) return false;
  ProofInput input;
  input.base = &base;
  QP_DECK_TRY(proven, change->prove(input));
  change->adopt();
  return true;
}

// The whole deck's road for an update the road on its reach left with the deck as it was: true
// when adopted, false when it waits. Integrated on its reach and taken back, it is decoded again.
DeckResult<bool> adopt_whole_after_reach(DeckState& deck, std::string_view update,
                                         std::optional<crdt::DecodedUpdate>& decoded) {
  if (!decoded) {
    auto again = deck_decode_update(update);
    if (!again) return err(EditError::invalid_update(std::move(again.error())));
    decoded = std::move(*again);
  }
  return adopt_whole(deck, std::move(*decoded));
}

// A held update that nothing it needs is missing for now, proven on its reach where that
// decides, else on the whole deck: true when adopted, false when it waits.
DeckResult<bool> adopt_held(DeckState& deck, HeldRelease::Next& held) {
  // Its session was tested when it was held; what the road on its reach refuses, the whole deck
  // judges.
  auto on_reach = adopt_on_reach(deck, held.decoded, &held.outline, false);
  if (on_reach && *on_reach) return true;
  return adopt_whole_after_reach(deck, held.bytes, held.decoded);
}

// The held updates that an update just adopted may complete, tried after it the same way. The
// adopted update stands whatever they meet: where memory runs out among them, the ones not
// adopted stay held, to be tried with the next update.
DeckStatus release_held_after(DeckState& deck);

DeckStatus adopt_held_after(DeckState& deck) {
  if (deck.held_updates.empty()) [[likely]] return Unit{};
  return release_held_after(deck);
}

[[gnu::noinline, gnu::cold]] DeckStatus release_held_after(DeckState& deck) {
  try {
    HeldRelease release(deck);
    while (HeldRelease::Next* next = release.next()) {
      release.settle(adopt_held(deck, *next));
    }
    QP_DECK_TRY(adopted, release.finish());
  } catch (const std::bad_alloc&) {
  }
  return Unit{};
}

}  // namespace

namespace {

DeckStatus adopt_peer_update(DeckState& deck, std::string_view update);
// The whole deck's road for an update its reach did not take (`outline`: its outline, null for a
// lone item found of this session), then the held updates it may complete.
DeckStatus adopt_after_reach(DeckState& deck, std::string_view update, std::optional<crdt::DecodedUpdate>& kept,
                             const crdt::UpdateOutline* outline);

// The quiet holder set on the deck's read cache for the length of one call.
class QuietHolding {
 public:
  QuietHolding(DeckReadCache& cache, const DeckReadCache::QuietHolder* holder) : cache_(cache) {
    cache_.set_quiet_holder(holder);
  }
  ~QuietHolding() { cache_.set_quiet_holder(nullptr); }
  QuietHolding(const QuietHolding&) = delete;
  QuietHolding& operator=(const QuietHolding&) = delete;

 private:
  DeckReadCache& cache_;
};

}  // namespace

DeckStatus deck_adopt_peer_update(DeckState& deck, std::string_view update, const DeckReadCache::QuietHolder* quiet) {
  if (!quiet) return adopt_peer_update(deck, update);
  QuietHolding holding(*deck.read_cache, quiet);
  return adopt_peer_update(deck, update);
}

namespace {

DeckStatus adopt_decoded_update(DeckState& deck, std::string_view update);

DeckStatus adopt_peer_update(DeckState& deck, std::string_view update) {
  // One item the document takes at once (a peer's keystroke) waits for nothing: once its clients
  // are found to be of this session, it needs neither an outline nor the hold check. Such an
  // update is read as its one struct alone, without the records of a whole update, and first:
  // starting where the deck's clocks of its client end, it does not start early. Where the road
  // on its reach does not take it, the whole deck's road decodes the update whole.
  crdt::BlockRef lone_struct;
  if (crdt::decode_lone_struct(update, deck.doc->store(), lone_struct) &&
      crdt::lone_struct_ready(*deck.doc, lone_struct) && deck_lone_item_in_session(deck, lone_struct)) [[likely]] {
    std::optional<crdt::DecodedUpdate> none;
    QP_DECK_TRY(on_reach, adopt_on_reach(deck, none, nullptr, true, &lone_struct, update));
    if (!*on_reach) [[unlikely]] return adopt_after_reach(deck, update, none, nullptr);
    return adopt_held_after(deck);
  }
  return adopt_decoded_update(deck, update);
}

// Any update but one item the document takes at once, out of the keystroke's way.
[[gnu::noinline, gnu::cold]] DeckStatus adopt_decoded_update(DeckState& deck, std::string_view update) {
  // Any other update is decoded once for the hold check and both roads (unless it was integrated
  // on its reach and taken back), and an update that waits is held before anything is integrated.
  // One that does not decode is refused as it was before decoding came first: a small one at
  // once, a larger one after the hold check on its outline read from the bytes, which may hold it.
  // An update that starts past what the deck holds of its client mostly waits: it is held from
  // its outline, read from the bytes without building its structs, so that holding it touches
  // little beyond what decides that it waits. One that is not held after all (its skips, or it
  // does not decode) takes the road below, which comes to the same verdict.
  if (deck_update_starts_early(deck, update)) {
    QP_DECK_TRY(held, deck_hold_if_waiting(deck, update));
    if (*held) return Unit{};
  }
  auto decoded = crdt::decode_update(update);
  if (!decoded) {
    if (!deck_decode_before_hold(deck, update)) {
      QP_DECK_TRY(held, deck_hold_if_waiting(deck, update));
      if (*held) return Unit{};
    }
    return err(EditError::invalid_update(decoded.error().message()));
  }
  const crdt::BlockRef* lone = crdt::ready_lone_item(*deck.doc, *decoded);
  const bool lone_ready = lone && deck_lone_item_in_session(deck, *lone);
  crdt::UpdateOutline outline;
  if (!lone_ready) {
    outline = crdt::update_outline(*decoded);
    QP_DECK_TRY(held, deck_hold_if_waiting(deck, update, outline));
    if (*held) return Unit{};
  }
  std::optional<crdt::DecodedUpdate> kept(std::move(*decoded));
  QP_DECK_TRY(on_reach, adopt_on_reach(deck, kept, lone_ready ? nullptr : &outline, true));
  if (!*on_reach) return adopt_after_reach(deck, update, kept, lone_ready ? nullptr : &outline);
  return adopt_held_after(deck);
}

DeckStatus adopt_after_reach(DeckState& deck, std::string_view update, std::optional<crdt::DecodedUpdate>& kept,
                             const crdt::UpdateOutline* outline) {
  // Refused whole when it makes no deck, held when it waits after all (its skips). A lone item
  // (no outline) was found of this session before, with the deck as it is again now.
  if (outline) {
    QP_DECK_TRY(own_session, deck_refuse_other_session(deck, *outline));
  }
  auto adopted = adopt_whole_after_reach(deck, update, kept);
  if (!adopted) return err(deck_refused_peer_update(adopted.error()));
  if (!*adopted) {
    QP_DECK_TRY(held_now, deck_hold_update(deck, update));
    return Unit{};
  }
  return adopt_held_after(deck);
}

}  // namespace

}  // namespace qp::deck
