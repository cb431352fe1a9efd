// The oracle: a peer's updates rehearsed on a copy of the whole deck.
#include "deck/oracle.h"

#include "crdt/apply_update.h"
#include "crdt/struct_store.h"
#include "deck/deck_try.h"
#include "deck/open.h"
#include "deck/package_rebuild.h"
#include "deck/updates.h"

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

}  // namespace

DeckResult<std::unique_ptr<PeerTrial>> peer_updates_rehearse(DeckState& deck, std::vector<crdt::DecodedUpdate> updates) {
  QP_DECK_TRY(copy, deck_new_document(deck.client_id, deck.doc->options().max_pending_structs));
  QP_DECK_TRY(loaded, deck_hydrate_from_update(**copy, *deck_encode_state(deck)));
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
  QP_DECK_TRY(proven, package_from_meta(**copy, deck.source_package.get()));
  QP_DECK_TRY(kept, deck_prove_peer_result(deck, deck_peer_proof_base(deck), **copy, proven->snapshot));
  out->proven = std::move(proven->snapshot);
  return std::unique_ptr<PeerTrial>(std::move(out));
}

DeckResult<DeckSnapshot> peer_update_apply(DeckState& deck, std::string_view update) {
  return deck_apply_peer_update_whole(deck, update, peer_updates_rehearse);
}

}  // namespace qp::deck::oracle
