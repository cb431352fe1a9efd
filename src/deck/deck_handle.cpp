/*
 * Gives access to a deck's counters, identity, package and undo state through free functions,
 * mostly by reading the state's members directly. The snapshot rebuilt from the meta map is the
 * exception, as it does real work and can fail.
 */
#include "deck/deck_handle.h"

#include <utility>

#include "deck/deck_reads.h"
#include "deck/deck_state.h"
#include "deck/deck_try.h"
#include "deck/package_rebuild.h"
#include "deck/source_shapes.h"

namespace qp::deck {

void deck_delete(DeckState* deck) noexcept { delete deck; }

uint64_t deck_changes(const DeckState& deck) { return deck.changes(); }

std::string deck_version_token(const DeckState& deck) { return deck.version_token(); }

DeckCounters deck_counters(const DeckState& deck) {
  return DeckCounters{deck.opening_seed, deck.changes(), deck.id_counter.load()};
}

uint64_t deck_client_id(const DeckState& deck) { return deck.client_id; }

const model::PptxPackage& deck_package(const DeckState& deck) {
  // Static, so that the returned reference stays valid after the call when no package is held.
  static const model::PptxPackage kNoPackage;
  return deck.held_package ? *deck_source(deck) : kNoPackage;
}

const xml::ParseLimits& deck_parse_limits(const DeckState& deck) { return deck.parse_limits; }

bool deck_shows_package_as_opened(const DeckState& deck) {
  // An open staging rules this out even while the change counter still equals the one kept for the
  // unchanged deck.
  return deck.staging == nullptr && deck.opened_unchanged_at == deck.changes();
}

DeckResult<DeckSnapshot> deck_rebuilt_snapshot(const DeckState& deck) {
  QP_DECK_TRY(rebuilt, package_from_meta(deck));
  // Only the snapshot is moved out; the rest of the rebuilt package is dropped on return.
  return std::move(rebuilt->snapshot);
}

// A deck without an undo manager answers false rather than failing.
bool deck_can_undo(const DeckState& deck) { return deck.undo && deck.undo->can_undo(); }

bool deck_can_redo(const DeckState& deck) { return deck.undo && deck.undo->can_redo(); }

}  // namespace qp::deck
