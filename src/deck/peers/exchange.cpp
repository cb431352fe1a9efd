#include "deck/peers/exchange.h"

#include "crdt/update_encoder.h"
#include "deck/deck_try.h"
#include "deck/door/updates.h"
#include "deck/limits.h"
#include "deck/store/deck_state.h"

namespace qp::deck {

namespace {

// The largest whole-state update kept for the next call. A larger one is mostly media, which the
// deck holds once (in its source archive) and the update as Base64: keeping it would hold them
// again for as long as the deck does not change.
constexpr size_t kKeptStateUpdateBytes = size_t{16} * 1024 * 1024;

}  // namespace

std::string oversized_update_message(uint64_t size) {
  return "collaboration payload is " + std::to_string(size) + " bytes, exceeds the " +
         std::to_string(kMaxCollaborationBytes) + "-byte limit";
}

std::string deck_state_vector_bytes(const DeckState& deck) { return crdt::encode_state_vector(*deck.doc); }

DeckResult<std::string> deck_diff(const DeckState& deck, std::string_view state_vector) {
  QP_DECK_TRY(sv, read_peer_state_vector(state_vector));
  QP_DECK_TRY(since, deck_update_since(*deck.doc, *sv));
  return std::move(since->bytes);
}

std::shared_ptr<const std::string> deck_encode_state(DeckState& deck) {
  uint64_t count = deck.changes();
  const auto& cache = deck.state_update_cache;
  if (cache && cache->change_count == count && cache->update) return cache->update;
  auto bytes = std::make_shared<const std::string>(crdt::encode_state_as_update(*deck.doc));
  // The size is kept whatever it is, for the size checks.
  const bool keep = bytes->size() <= kKeptStateUpdateBytes;
  deck.state_update_cache = DeckState::StateCache{count, bytes->size(), keep ? bytes : nullptr};
  return bytes;
}

bool deck_state_size_within(DeckState& deck, uint64_t limit) {
  const auto& cache = deck.state_update_cache;
  if (cache && cache->change_count == deck.changes()) return cache->size <= limit;
  // The document's own bound decides a deck well within the limit without encoding it.
  auto bound = crdt::state_update_size_bound(deck.doc->store());
  if (bound && *bound <= limit) return true;
  return deck_encode_state(deck)->size() <= limit;
}

}  // namespace qp::deck
