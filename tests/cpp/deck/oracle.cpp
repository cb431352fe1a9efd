// The oracle: a peer's updates rehearsed on a copy of the whole deck; undo and redo proven on
// the whole deck as a peer reads it.
#include "deck/oracle.h"

#include "crdt/apply_update.h"
#include "crdt/item.h"
#include "crdt/struct_store.h"
#include "crdt/undo_manager.h"
#include "crdt/update_encoder.h"
#include "deck/door/change_proof.h"
#include "deck/store/deck_snapshot.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/front/open.h"
#include "deck/store/lookups.h"
#include "deck/front/hydrate.h"
#include "deck/store/package_rebuild.h"
#include "deck/door/staging.h"
#include "deck/undo/undo_step.h"
#include "deck/undo/required_members.h"
#include "deck/door/updates.h"
#include "deck/store/source_shapes.h"

namespace qp::deck::oracle {

namespace {

class RehearsedPeerTrial final : public PeerTrial {
 public:
  RehearsedPeerTrial(DeckState& live, std::shared_ptr<crdt::Doc> copy) : live_(live), copy_(std::move(copy)) {}
  // Adopts exactly what the rehearsed updates change for this replica.
  DeckStatus adopt() override {
    QP_DECK_TRY(difference, deck_update_since(*copy_, crdt::store_state_vector(live_.doc->store())));
    QP_DECK_TRY(txn, deck_begin_txn(*live_.doc, kOriginRemote));
    auto applied = crdt::apply_update(*txn, std::move(difference->decoded));
    if (!applied) return err(format_block_parent_error(applied.error()));
    return Unit{};
  }

 private:
  DeckState& live_;
  std::shared_ptr<crdt::Doc> copy_;
};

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

DeckResult<std::unique_ptr<PeerTrial>> peer_updates_rehearse(DeckState& deck, std::vector<crdt::DecodedUpdate> updates) {
  QP_DECK_TRY(copy, copy_keeping_as_the_deck(deck));
  bool waiting = false;
  for (crdt::DecodedUpdate& update : updates) {
    QP_DECK_TRY(txn, deck_begin_txn(**copy, kOriginRemote));
    auto applied = crdt::apply_update(*txn, std::move(update));
    if (!applied) return err(format_block_parent_error(applied.error()));
    waiting = *applied == crdt::ApplyOutcome::Pending;
  }
  auto out = std::make_unique<RehearsedPeerTrial>(deck, *copy);
  out->waiting = waiting;
  if (waiting) return std::unique_ptr<PeerTrial>(std::move(out));
  QP_DECK_TRY(proven, package_from_meta(**copy, qp::deck::deck_source(deck)));
  QP_DECK_TRY(kept, deck_prove_peer_result(deck, deck_peer_proof_base(deck), **copy, proven->snapshot));
  out->proven = std::move(proven->snapshot);
  return std::unique_ptr<PeerTrial>(std::move(out));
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
  const bool was_a_deck = qp::deck::deck_source(deck) && deck_snapshot(*deck.doc, *qp::deck::deck_source(deck));
  const RecordsBefore before = was_a_deck ? deck_readable_shape_records(*deck.doc) : RecordsBefore{};
  // Every record as it was before the step, for the proof of what the save relies on.
  const PeerProofBase base = was_a_deck ? deck_peer_proof_base(deck) : PeerProofBase{};
  QP_DECK_TRY(staging, DeckStaging::begin_with_origin(deck, deck.undo->origin()));
  bool adopted = false;
  struct Abandon {
    crdt::UndoManager& manager;
    const bool& adopted;
    size_t& put_back;
    ~Abandon() {
      if (!adopted) put_back = manager.abandon_step();
    }
  } abandon{*deck.undo, adopted, put_back};
  auto stepped = deck.undo->step_in(staging->txn(), !redo);
  if (!stepped) return err(EditError::invalid_deck_state(stepped.error().message()));
  auto adopt = [&](bool answer) {
    adopted = true;
    staging->adopt(ChangeRoad::Undo);
    return answer;
  };
  if (!*stepped || !was_a_deck) return adopt(*stepped);
  // A step that reads as a deck is taken only when the save can rely on what it leaves, as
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
      QP_DECK_TRY(restored, deck_restore_shape_members(staging->txn(), *read_shapes, *shapes, id, shown));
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

DeckResult<DeckSnapshot> peer_update_apply(DeckState& deck, std::string_view update) {
  return deck_apply_peer_update_whole(deck, update, peer_updates_rehearse);
}

}  // namespace qp::deck::oracle
