#include "deck/peer_update.h"

#include "crdt/apply_update.h"
#include "crdt/lib0_decoder.h"
#include "crdt/update_encoder.h"
#include "deck/deck_try.h"
#include "deck/open.h"
#include "deck/change_reach.h"
#include "deck/deck_snapshot.h"
#include "deck/package_rebuild.h"
#include "deck/staging.h"
#include "deck/updates.h"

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
    if (!d.read_var_uint(client) || !d.read_var_uint_max(clock, UINT32_MAX)) {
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

DeckResult<DeckSnapshot> deck_apply_peer_update(DeckState& deck, std::string_view update) {
  auto decoded = deck_decode_update(update);
  if (!decoded) return err(EditError::invalid_update(std::move(decoded.error())));

  // Rehearse in place: the update goes into a transaction of the live deck under "pptx:remote",
  // which is taken back exactly when the update is refused.
  QP_DECK_TRY(staging, DeckStaging::begin_with_origin(deck, kOriginRemote));
  auto applied = crdt::apply_update(staging->txn(), std::move(*decoded));
  if (!applied) return err(format_block_parent_error(applied.error()));
  // The snapshot the caller gets is read before adopting, so that a deck it cannot read refuses
  // the update. The stories the update reached are proven alone when it reached nothing else;
  // otherwise (or when the snapshot fails, for the exact reason) the whole-deck proof decides.
  auto snapshot = deck_snapshot(*deck.doc, *deck.source_package);
  if (!snapshot || !deck_change_proven(*deck.doc, deck_change_reach(staging->txn()))) {
    QP_DECK_TRY(proven, package_from_meta(*deck.doc, deck.source_package.get()));
    snapshot = std::move(proven->snapshot);
  }
  staging->adopt_remote();
  return snapshot;
}

DeckResult<DeckSnapshot> deck_apply_peer_update_rehearsed(DeckState& deck, std::string_view update) {
  auto decoded = deck_decode_update(update);
  if (!decoded) return err(EditError::invalid_update(std::move(decoded.error())));

  // Rehearse on a scratch copy that writes with the deck's own client id.
  QP_DECK_TRY(scratch, deck_new_document(deck.client_id));
  std::shared_ptr<const std::string> state = deck_encode_state(deck);
  QP_DECK_TRY(loaded, deck_hydrate_from_update(**scratch, *state));
  {
    QP_DECK_TRY(txn, deck_begin_txn(**scratch, kOriginRemote));
    auto applied = crdt::apply_update(*txn, std::move(*decoded));
    if (!applied) return err(format_block_parent_error(applied.error()));
  }
  QP_DECK_TRY(proven, package_from_meta(**scratch, deck.source_package.get()));

  // Adopt exactly what the update changes for this replica.
  QP_DECK_TRY(difference, deck_update_since(**scratch, crdt::store_state_vector(deck.doc->store())));
  {
    QP_DECK_TRY(txn, deck_begin_txn(*deck.doc, kOriginRemote));
    auto applied = crdt::apply_update(*txn, std::move(difference->decoded));
    if (!applied) return err(format_block_parent_error(applied.error()));
  }
  return std::move(proven->snapshot);
}

}  // namespace qp::deck
