// What keeps a collaboration session from forking silently.
//
// The opening content of a deck is written under a client id derived from the fingerprint of
// the opened bytes, in a range of client ids kept for openings: replicas opened from the same
// bytes hold the same opening items, and a deck opened from other bytes (another file, or a
// save of the session reopened) holds other ones. A peer's update that names an opening client
// other than this deck's own, in a struct, an origin, a parent or a deletion, was made on
// another opening and is refused, incremental updates included.
//
// A deck also refuses an update that carries, builds on or deletes changes under its own client
// id (or an id it wrote under before) that it did not make: another replica writes under the
// same id. It then takes a fresh client id for its next edits, so that the two histories stop
// colliding from there on.
//
// The guard decides from what the update itself names and from what the deck made; a refused
// update leaves nothing behind that would change what the deck accepts later.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "crdt/doc.h"
#include "crdt/update.h"
#include "deck/store/deck_state.h"
#include "deck/edit_error.h"

namespace qp::deck {

// Client ids kept for opening content: the top 2^32 ids below 2^53. Narrow on purpose: peers
// that draw random ids below 2^53 (pycrdt does) land there only once in 2^21 draws.
inline constexpr uint64_t kOpeningClientIdCount = uint64_t{1} << 32;
inline constexpr uint64_t kFirstOpeningClientId = (uint64_t{1} << 53) - kOpeningClientIdCount;

inline constexpr bool deck_is_opening_client(uint64_t client) {
  return client >= kFirstOpeningClientId && client < (uint64_t{1} << 53);
}

// The client id that authors the opening content of a deck opened with this fingerprint: the
// first 32 bits of the SHA-256 of its text, placed in the opening range.
uint64_t deck_opening_client_id(std::string_view fingerprint);

// The opening client whose items the document holds; none for a document without opening
// content.
std::optional<uint64_t> deck_doc_opening_client(const crdt::Doc& doc);

// Refuses (InvalidUpdate) a peer's update made on another opening, or one that names changes
// under a client id of this deck beyond what the deck made under it; for the deck's current
// client id the deck then takes a fresh one. Nothing else changes.
DeckStatus deck_refuse_other_session(DeckState& deck, const crdt::DecodedUpdate& update);
DeckStatus deck_refuse_other_session(DeckState& deck, const crdt::UpdateOutline& update);
// Whether deck_refuse_other_session lets an update pass that is this one item and nothing else:
// told from the item's own clients, without an outline of the update.
bool deck_lone_item_in_session(const DeckState& deck, const crdt::BlockRef& item);

// Moves the deck's next edits to a fresh random client id that neither the document nor the
// deck's earlier ids use; the current one is remembered with what the deck made under it.
DeckStatus deck_take_fresh_client_id(DeckState& deck);
// Moves the deck's next edits to `fresh`, which the caller chose that way.
DeckStatus deck_move_to_client_id(DeckState& deck, uint64_t fresh);

}  // namespace qp::deck
