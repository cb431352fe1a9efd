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

namespace {

// Bytes the whole state may grow by when a change whose own update takes `update` bytes is
// adopted: each struct or deletion it brings may split a stored struct in two, and a client's
// counts may take a longer number; no struct or range takes less than one byte of the update.
uint64_t state_growth_bound(uint64_t update) { return 64 * update + 64; }

}  // namespace

void DeckStaging::adopt() { commit(true); }

void DeckStaging::adopt_remote() { commit(false); }

void DeckStaging::commit(bool barriers) {
  if (!txn_) return;
  deck_->staging = nullptr;
  const uint64_t before = deck_->changes();
  std::optional<uint64_t> bound;
  if (deck_->state_size_bound && deck_->state_size_bound->change_count == before) {
    bound = deck_->state_size_bound->bytes + state_growth_bound(update_bytes().size());
  }
  // As an update applied from a scratch copy would be: a remote transaction between two undo
  // barriers (deck documents make no formatting clean-up after it).
  if (barriers) deck_add_undo_barrier(*deck_);
  crdt::txn_keep(*txn_);
  txn_->mark_remote();
  txn_.reset();
  if (barriers) deck_add_undo_barrier(*deck_);
  // Carried over only when the change was the one committed change (no clean-up after it).
  if (bound && deck_->changes() == before + 1) deck_->state_size_bound = DeckState::StateSizeBound{before + 1, *bound};
}

}  // namespace qp::deck
