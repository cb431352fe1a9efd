#include "deck/door/updates.h"

#include "crdt/apply_update.h"
#include "crdt/update_decoder.h"
#include "crdt/update_encoder.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"

namespace qp::deck {

namespace {

// The largest whole-state update kept for the next call. A larger one is mostly media, which the
// deck holds once (in its source archive) and the update as Base64: keeping it would hold them
// again for as long as the deck does not change.
constexpr size_t kKeptStateUpdateBytes = size_t{16} * 1024 * 1024;

}  // namespace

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

Result<crdt::DecodedUpdate, std::string> deck_decode_update(std::string_view bytes) {
  auto decoded = crdt::decode_update(bytes);
  if (!decoded) return err(decoded.error().message());
  return std::move(*decoded);
}

DeckResult<UpdateSince> deck_update_since(const crdt::Doc& doc, const crdt::StateVector& state_vector) {
  UpdateSince out;
  out.bytes = crdt::encode_state_as_update(doc, state_vector);
  auto decoded = deck_decode_update(out.bytes);
  if (!decoded) return err(EditError::invalid_update(std::move(decoded.error())));
  out.decoded = std::move(*decoded);
  return out;
}

EditError format_block_parent_error(const crdt::DocError& error) { return EditError::invalid_update(error.message()); }

}  // namespace qp::deck
