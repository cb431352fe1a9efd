// The oracle: a peer's updates rehearsed on a copy of the whole deck; undo and redo proven on
// the whole deck as a peer reads it.
#include "deck/oracle.h"

#include "crdt/apply_update.h"
#include "crdt/item.h"
#include "crdt/struct_store.h"
#include "crdt/undo_manager.h"
#include "crdt/update_encoder.h"
#include "deck/door/change_proof.h"
#include "deck/peers/exchange.h"
#include "deck/store/deck_snapshot.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/front/open.h"
#include "deck/store/lookups.h"
#include "deck/front/hydrate.h"
#include "deck/store/package_rebuild.h"
#include "deck/door/change.h"
#include "deck/undo/undo_step.h"
#include "deck/undo/required_members.h"
#include "deck/door/updates.h"
#include "deck/peers/held_updates.h"
#include "deck/peers/session_guard.h"
#include "deck/store/source_shapes.h"

namespace qp::deck::oracle {

namespace {

// A copy of the deck's whole state in a fresh document that writes with the deck's client id.
// The deck's undo history keeps deleted items it may bring back, and the types holding them, from
// collection; the copy keeps the same ones (marked before its loading transaction collects what is
// deleted). A type the deck keeps is not collected when an update deletes it, so what the update
// puts into it stays an item with its content deleted; in a copy that collected the type it would
// arrive collected whole.
DeckResult<std::shared_ptr<crdt::Doc>> copy_keeping_as_the_deck(DeckState& deck) {
  QP_DECK_TRY(copy, deck_new_document(deck.client_id, deck.doc->options().max_pending_structs));
  const std::string key = "oracle:keep";
  (*copy)->observe_after_transaction(key, [&deck](const crdt::TransactionSummary& s) {
    for (const auto& [client, structs] : deck.doc->store().clients) {
      for (const crdt::Item* item : structs) {
        if (item->gc || !item->keep) continue;
        const crdt::Item* found = crdt::store_find(s.transaction.doc().store(), item->id);
        if (!found || found->gc) continue;
        crdt::Item* held = crdt::store_get_clean_start(s.transaction, item->id);
        crdt::store_get_clean_end(s.transaction, item->last_id());
        held->keep = true;
      }
    }
  });
  auto loaded = deck_hydrate_from_update(**copy, *deck_encode_state(deck));
  (*copy)->unobserve_after_transaction(key);
  if (!loaded) return err(std::move(loaded.error()));
  return std::move(*copy);
}

}  // namespace

namespace {

// An update rehearsed on a copy of the whole deck: waiting for changes that have not arrived, or
// proven whole there (`snapshot`, the result's).
struct Rehearsal {
  std::shared_ptr<crdt::Doc> copy;
  bool waiting = false;
  std::optional<DeckSnapshot> snapshot;
};

DeckResult<Rehearsal> rehearse(DeckState& deck, crdt::DecodedUpdate update) {
  QP_DECK_TRY(copy, copy_keeping_as_the_deck(deck));
  Rehearsal out;
  out.copy = *copy;
  {
    QP_DECK_TRY(txn, deck_begin_txn(**copy, kOriginRemote));
    auto applied = crdt::apply_update(*txn, std::move(update));
    if (!applied) return err(format_block_parent_error(applied.error()));
    out.waiting = *applied == crdt::ApplyOutcome::Pending;
  }
  if (out.waiting) return out;
  QP_DECK_TRY(proven, package_from_meta(**copy, qp::deck::deck_source(deck)));
  QP_DECK_TRY(kept, deck_prove_peer_result(deck, deck_peer_proof_base(deck), **copy, proven->snapshot));
  out.snapshot = std::move(proven->snapshot);
  return out;
}

// Adopts exactly what the rehearsal changes for this replica, as a peer's update.
DeckStatus adopt_rehearsal(DeckState& live, const Rehearsal& rehearsal) {
  QP_DECK_TRY(difference, deck_update_since(*rehearsal.copy, crdt::store_state_vector(live.doc->store())));
  QP_DECK_TRY(txn, deck_begin_txn(*live.doc, kOriginRemote));
  auto applied = crdt::apply_update(*txn, std::move(difference->decoded));
  if (!applied) return err(format_block_parent_error(applied.error()));
  return Unit{};
}

// The live deck's snapshot, read as the proof of an update reads it.
DeckResult<DeckSnapshot> live_snapshot(const DeckState& deck) {
  QP_DECK_TRY(proven, package_from_meta(*deck.doc, qp::deck::deck_source(deck)));
  return std::move(proven->snapshot);
}

// The held updates an adopted update may complete, each rehearsed on the whole deck.
DeckResult<bool> release_held(DeckState& deck) {
  HeldRelease release(deck);
  while (HeldRelease::Next* next = release.next()) {
    auto tried = rehearse(deck, std::move(*next->decoded));
    if (!tried) {
      release.settle(err(std::move(tried.error())));
    } else if (tried->waiting) {
      release.settle(false);
    } else {
      QP_DECK_TRY(adopted, adopt_rehearsal(deck, *tried));
      release.settle(true);
    }
  }
  return release.finish();
}

}  // namespace

DeckResult<DeckSnapshot> peer_update_apply(DeckState& deck, std::string_view update) {
  // Decoded first, as the deck decodes it: a large update that does not decode is held when its
  // outline waits.
  auto decoded = deck_decode_update(update);
  if (!decoded) {
    if (!deck_decode_before_hold(deck, update)) {
      QP_DECK_TRY(held, deck_hold_if_waiting(deck, update));
      if (*held) return live_snapshot(deck);
    }
    return err(EditError::invalid_update(std::move(decoded.error())));
  }
  const crdt::UpdateOutline outline = crdt::update_outline(*decoded);
  QP_DECK_TRY(own_session, deck_refuse_other_session(deck, outline));
  QP_DECK_TRY(held_now, deck_hold_if_waiting(deck, update, outline));
  if (*held_now) return live_snapshot(deck);
  auto tried = rehearse(deck, std::move(*decoded));
  if (!tried) return err(deck_refused_peer_update(tried.error()));
  if (tried->waiting) {
    QP_DECK_TRY(held, deck_hold_update(deck, update));
    return live_snapshot(deck);
  }
  QP_DECK_TRY(adopted, adopt_rehearsal(deck, *tried));
  if (deck.held_updates.empty()) return std::move(*tried->snapshot);
  QP_DECK_TRY(more, release_held(deck));
  if (!*more) return std::move(*tried->snapshot);
  return live_snapshot(deck);
}

namespace {

// The deck as a peer reads it: its whole state, as it stands in the open transaction, loaded
// into a fresh document.
DeckResult<std::shared_ptr<crdt::Doc>> as_peers_read_it(DeckState& deck) {
  QP_DECK_TRY(copy, deck_new_document(deck.client_id, deck.doc->options().max_pending_structs));
  QP_DECK_TRY(loaded, deck_hydrate_from_update(**copy, crdt::encode_state_as_update(*deck.doc)));
  return std::move(*copy);
}

// Whether the peers' reading makes a deck that keeps the records of `before`, and reads as the
// live deck does.
bool peers_read_the_deck(DeckState& deck, const crdt::Doc& read, const RecordsBefore& before) {
  if (!deck_reads_keeping_records(deck, read, before) || !deck_reads_keeping_records(deck, *deck.doc, before)) {
    return false;
  }
  auto seen = deck_snapshot(read, *qp::deck::deck_source(deck));
  auto held = deck_snapshot(*deck.doc, *qp::deck::deck_source(deck));
  return seen && held && *seen == *held;
}

}  // namespace

namespace {

// The step as `undo_step` takes it, leaving a refused step on its stack (`refused` set, the
// steps put back in `put_back`).
DeckResult<bool> staged_undo_step(DeckState& deck, bool redo, bool* repaired, bool& refused, size_t& put_back) {
  if (repaired) *repaired = false;
  refused = false;
  if (!deck.undo) return false;
  if (deck_transaction_open(deck)) {
    QP_DECK_TRY(refused, deck_begin_txn(*deck.doc, deck.undo->origin()));
  }
  const RecordsBefore before = deck_readable_shape_records(*deck.doc);
  // Every record as it was before the step, for the proof of what the save relies on.
  const PeerProofBase base = deck_peer_proof_base(deck);
  // Through the deck's door, as undo goes; proven here on the whole deck instead.
  ChangeSpec spec;
  spec.road = redo ? ChangeRoad::Redo : ChangeRoad::Undo;
  spec.scope = ProofScope::Whole;
  QP_DECK_TRY(change, DeckChange::open(deck, spec));
  bool adopted = false;
  struct Abandon {
    crdt::UndoManager& manager;
    const bool& adopted;
    size_t& put_back;
    ~Abandon() {
      if (!adopted) put_back = manager.abandon_step();
    }
  } abandon{*deck.undo, adopted, put_back};
  auto stepped = deck.undo->step_in(change->txn(), !redo);
  if (!stepped) return err(EditError::invalid_deck_state(stepped.error().message()));
  auto adopt = [&](bool answer) {
    adopted = true;
    change->adopt();
    return answer;
  };
  if (!*stepped) return adopt(false);
  // A step is taken only when it leaves a deck that reads and that the save can rely on, as
  // every change of a deck is.
  auto saveable = [&] {
    auto rebuilt = package_from_meta(*deck.doc, qp::deck::deck_source(deck));
    return rebuilt && deck_prove_peer_result(deck, base, *deck.doc, rebuilt->snapshot);
  };
  QP_DECK_TRY(read, as_peers_read_it(deck));
  if (peers_read_the_deck(deck, **read, before)) {
    if (saveable()) return adopt(true);
    refused = true;
    return false;
  }
  {
    QP_DECK_TRY(read_shapes, deck_root(**read, kRootShapes));
    QP_DECK_TRY(shapes, deck_root(*deck.doc, kRootShapes));
    for (const auto& [id, shown] : before) {
      QP_DECK_TRY(restored, deck_restore_shape_members(change->txn(), *read_shapes, *shapes, id, shown));
    }
  }
  QP_DECK_TRY(again, as_peers_read_it(deck));
  if (!peers_read_the_deck(deck, **again, before) || !saveable()) {
    refused = true;
    return false;
  }
  if (repaired) *repaired = true;
  return adopt(true);
}

}  // namespace

DeckResult<bool> undo_step(DeckState& deck, bool redo, bool* repaired, bool* refused) {
  bool dropped = false;
  size_t put_back = 0;
  QP_DECK_TRY(stepped, staged_undo_step(deck, redo, repaired, dropped, put_back));
  if (refused) *refused = dropped;
  if (dropped) {
    QP_DECK_TRY(gone, deck_drop_undo_steps(deck, !redo, put_back));
  }
  return *stepped;
}

}  // namespace qp::deck::oracle
