// Opening a deck: a parsed package becomes a live DeckState.
//
// The package is written into a new document under the opening client id of its fingerprint
// (deck/peers/session_guard.h; origin "pptx:bootstrap"), and the document then switches to the
// caller's client id: it holds exactly what replaying the opening client's update into a fresh
// document would give. So replicas opened from the same bytes hold the same items, and decks
// opened from other bytes hold other ones. The document must then pass `package_check_meta` before the deck
// is built.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "base/parse_error.h"
#include "crdt/doc.h"
#include "deck/store/deck_handle.h"
#include "deck/store/deck_state.h"
#include "deck/edit_error.h"
#include "deck/peers/session_guard.h"
#include "model/package.h"
#include "model/theme.h"

namespace qp::deck {

static_assert(kMaxClientId == kFirstOpeningClientId - 1);

// Opens `package` (taken over) with the fingerprint of its bytes (lower-case hex SHA-256,
// computed by the caller), read under `limits`; the deck keeps the limits for its saves.
// `wall_clock` (milliseconds) is what the deck's undo time advances by, which decides the local
// edits that group into one undo step. InvalidClientId first, before anything else is looked at.
DeckResult<std::unique_ptr<DeckState>> deck_open_from_package(model::PptxPackage package, std::string fingerprint,
                                                              uint64_t client_id, const xml::ParseLimits& limits = {},
                                                              std::function<uint64_t()> wall_clock = wall_clock_millis);

// Opening from bytes (`deck_open_from_bytes`, `deck_open_from_shared_bytes`) is declared with
// the deck's handle (deck/store/deck_handle.h).

// A document of a deck: its client id, UTF-16 offsets, a fresh random GUID, no clean-up of
// formatting marks after remote transactions, and the cap on what it keeps waiting for missing
// updates.
DeckResult<std::shared_ptr<crdt::Doc>> deck_new_document(
    uint64_t client_id, uint64_t max_pending_structs = crdt::kDefaultMaxPendingStructs);

// Writes the whole deck layout of `package` into `doc` in one "pptx:bootstrap" transaction;
// `sources`, when given, takes the source of each story written from a text body read from XML.
DeckStatus deck_hydrate_package(crdt::Doc& doc, const model::PptxPackage& package, const std::string& fingerprint,
                                StorySources* sources = nullptr);

// Writes one shape record (and its stories, and for a group its members) and returns its id.
DeckResult<std::string> deck_write_shape_record(crdt::Transaction& txn, crdt::Branch* shapes, crdt::Branch* stories,
                                                const std::string& slide_id, const std::string& position,
                                                const model::ShapeNode& node, const model::Theme* theme,
                                                StorySources* sources = nullptr);

// The first half of the version token: wall clock, a process-wide counter of openings and the
// client id mixed through SplitMix64.
uint64_t deck_opening_seed(uint64_t client_id);

}  // namespace qp::deck
