// The oracle of the deck's differential tests: a peer's updates rehearsed on a copy of the whole
// deck (its whole-state update loaded into a fresh document that writes with the deck's client
// id, keeping from collection what the deck's undo history keeps), proved whole there, and only
// then adopted into the live deck as the exact difference they make; an undo or redo step
// proved on the whole deck as a peer reads it; a scratch copy's changes adopted as the host
// adopts them. The library stages the updates and steps in the live deck itself and proves them
// on what they reached; the tests check that its outcomes and messages are the oracle's.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "crdt/apply_update.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/peers/peer_update.h"
#include "deck/door/updates.h"

namespace qp::deck::oracle {

// A peer's update by the whole-deck road: refused when another session made it, held when it
// waits (deck/peers/held_updates.h, as the deck holds updates), else rehearsed on a copy of the
// whole deck, proven whole there and adopted into the live deck as the exact difference it
// makes; the held updates it completes are rehearsed the same way after it. Returns the
// snapshot of the result; a refusal leaves the live deck as it was.
DeckResult<DeckSnapshot> peer_update_apply(DeckState& deck, std::string_view update);

// `deck_undo_step` with the step proven on the whole deck as peers read it: every shape record
// read before the step, and the result read from the whole state, taken inside the step's open
// transaction, loaded into a fresh document. Members go back from what the peers read; a step
// that still does not make a deck, or that peers would read otherwise than the deck holds it,
// is taken back and dropped from its stack. `repaired`, when given, tells whether members were
// written back; `refused`, whether the step was dropped.
DeckResult<bool> undo_step(DeckState& deck, bool redo, bool* repaired = nullptr, bool* refused = nullptr);

}  // namespace qp::deck::oracle

namespace qp::deck {

// Replays update bytes into a fresh document under "pptx:hydrate" and makes sure the six roots
// exist (slide order as an array, the others as maps): a copy of a deck's whole state, as the
// tests' oracles and rehearsals load one.
inline DeckStatus deck_hydrate_from_update(crdt::Doc& doc, std::string_view update) {
  auto decoded = deck_decode_update(update);
  if (!decoded) return err(EditError::invalid_update(std::move(decoded.error())));
  QP_DECK_TRY(txn, deck_begin_txn(doc, kOriginHydrate));
  auto applied = crdt::apply_update(*txn, std::move(*decoded));
  if (!applied) return err(format_block_parent_error(applied.error()));
  auto order = doc.get_or_create_root(kRootSlideOrder, crdt::TypeRef::Array);
  if (!order) return err(EditError::invalid_update(order.error().message()));
  for (const char* name : {kRootMeta, kRootSlides, kRootShapes, kRootStories, kRootComments}) {
    auto root = doc.get_or_create_root(name, crdt::TypeRef::Map);
    if (!root) return err(EditError::invalid_update(root.error().message()));
  }
  txn->commit();
  return Unit{};
}

// Applies a scratch copy's changes to the live deck: an undo barrier, one transaction (the
// local origin for Proposal and Separate, "pptx:host" for None), another barrier; the live
// deck's id counter then takes `scratch_id_counter`. A refusal is InvalidUpdate and leaves the
// id counter unchanged.
inline DeckStatus deck_apply_update_as_host(DeckState& live, uint64_t scratch_id_counter, crdt::DecodedUpdate update,
                                            HistoryMode mode) {
  deck_add_undo_barrier(live);
  std::string origin = mode == HistoryMode::None ? std::string(kOriginHost) : local_origin_bytes(live.client_id);
  {
    QP_DECK_TRY(txn, deck_begin_txn(*live.doc, std::move(origin)));
    auto applied = crdt::apply_update(*txn, std::move(update));
    if (!applied) return err(format_block_parent_error(applied.error()));
  }
  live.id_counter.store(scratch_id_counter);
  deck_add_undo_barrier(live);
  return Unit{};
}

}  // namespace qp::deck
