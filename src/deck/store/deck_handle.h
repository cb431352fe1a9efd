// The deck as the libraries above it hold it: `DeckState` is a handle whose insides (the
// document, its undo manager, the slides kept between changes, a change's open transaction) are
// the deck's own (deck/store/deck_state.h), so a caller reaches them only through the functions the
// front declares. Here: the handle, the origins edits are made under, the few facts about a deck
// that callers read whole, and its undo history. Opening is front/open.h; an undo step is
// undo/undo_step.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "deck/edit_error.h"
#include "model/package.h"

namespace qp::xml {
struct ParseLimits;
}

namespace qp::deck {
struct DeckState;
// Deletes a deck where only its handle is known (defined with the deck).
void deck_delete(DeckState* deck) noexcept;
}  // namespace qp::deck

// A caller holds a deck as std::unique_ptr<DeckState> without seeing its insides: the deleter
// calls into the deck, which knows how to destroy it.
template <>
struct std::default_delete<qp::deck::DeckState> {
  constexpr default_delete() noexcept = default;
  void operator()(qp::deck::DeckState* deck) const noexcept { qp::deck::deck_delete(deck); }
};

namespace qp::deck {

// Client ids a caller may use: 1 up to the first id of the range kept for opening content
// (deck/peers/session_guard.h).
inline constexpr uint64_t kMaxClientId = (uint64_t{1} << 53) - (uint64_t{1} << 32) - 1;

// The origin of an edit. A deck starts with Local.
enum class EditOrigin : uint8_t { Local, Agent, Remote, System };

// How adopted changes enter the undo history: as one step (proposal, separate) or not at all.
enum class HistoryMode : uint8_t { Proposal, Separate, None };

// "%016x-%u": the opening seed in 16 lower-case hex digits, "-", the change count.
std::string deck_format_version_token(uint64_t opening_seed, uint64_t change_count);

// Committed transactions that deleted anything or moved the state vector: the number a deck's
// version counts, which any accepted change moves.
uint64_t deck_changes(const DeckState& deck);
// Whether a transaction of the deck is open: a tentative change's, or any other. Reads then
// show what it has not committed, which the change count does not count yet.
bool deck_transaction_open(const DeckState& deck);
// The deck's version token: its opening seed and its change count.
std::string deck_version_token(const DeckState& deck);
// What a version token and new identifiers are made of, read together: the opening seed, the
// change count and the id counter.
struct DeckCounters {
  uint64_t openingSeed = 0;
  uint64_t changes = 0;
  uint64_t idCounter = 0;
};
DeckCounters deck_counters(const DeckState& deck);
// The client id the deck writes under now.
uint64_t deck_client_id(const DeckState& deck);

// The package the deck was opened from, and the limits it was opened under, which a save reads
// its parts under again.
const model::PptxPackage& deck_package(const DeckState& deck);
const xml::ParseLimits& deck_parse_limits(const DeckState& deck);
// Whether the deck still shows its package exactly as opened: no transaction changed it since
// the opening, and none is open. A save then writes the package as it was without reading it.
bool deck_shows_package_as_opened(const DeckState& deck);

// Whether undo or redo has a step to take.
bool deck_can_undo(const DeckState& deck);
bool deck_can_redo(const DeckState& deck);
// Closes the current undo step: the next captured local change starts a new one.
void deck_add_undo_barrier(DeckState& deck);
// Marks a deck that is never exchanged with peers (opened without a client id): from now on its
// document collects the deleted map entries only a peer could still name (a removed shape's
// record, a removed story), so that a long session of edits and undos does not keep them.
void deck_without_peers(DeckState& deck);

}  // namespace qp::deck
