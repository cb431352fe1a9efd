#include "deck/staging.h"

#include "crdt/update_encoder.h"
#include "deck/deck_try.h"

namespace qp::deck {

DeckResult<DeckStaging> DeckStaging::begin(DeckState& deck, HistoryMode mode) {
  return begin_with_origin(deck, mode == HistoryMode::None ? std::string(kOriginHost)
                                                           : local_origin_bytes(deck.client_id));
}

DeckResult<DeckStaging> DeckStaging::begin_with_origin(DeckState& deck, std::string origin) {
  QP_DECK_TRY(txn, deck_begin_txn(*deck.doc, std::move(origin)));
  return DeckStaging(deck, std::move(*txn));
}

DeckStaging::DeckStaging(DeckState& deck, crdt::Transaction txn)
    : deck_(&deck), txn_(std::move(txn)), id_counter_(deck.id_counter.load()) {
  point_ = crdt::txn_checkpoint(*txn_);
  deck.staging = &*txn_;
}

DeckStaging::DeckStaging(DeckStaging&& other) noexcept
    : deck_(other.deck_),
      txn_(std::move(other.txn_)),
      point_(std::move(other.point_)),
      id_counter_(other.id_counter_) {
  other.txn_.reset();
  if (txn_) deck_->staging = &*txn_;
}

DeckStaging::~DeckStaging() { roll_back(); }

void DeckStaging::roll_back() {
  if (!txn_) return;
  crdt::txn_roll_back(*txn_, point_);
  deck_->staging = nullptr;
  txn_.reset();  // commits a transaction that changed nothing
  deck_->id_counter.store(id_counter_);
}

void DeckStaging::adopt() { commit(true); }

void DeckStaging::adopt_remote() { commit(false); }

void DeckStaging::commit(bool barriers) {
  if (!txn_) return;
  deck_->staging = nullptr;
  // As an update applied from a scratch copy would be: a remote transaction between two undo
  // barriers (deck documents make no formatting clean-up after it).
  if (barriers) deck_add_undo_barrier(*deck_);
  crdt::txn_keep(*txn_);
  txn_->mark_remote();
  txn_.reset();
  if (barriers) deck_add_undo_barrier(*deck_);
}

}  // namespace qp::deck
