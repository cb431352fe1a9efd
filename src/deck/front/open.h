// Opening a deck: package bytes read into a package, a parsed package becomes a live DeckState.
//
// The package is written into a new document (hydrate.h) under the opening client id of its
// fingerprint (deck/peers/session_guard.h; origin "pptx:bootstrap"), and the document then
// switches to the caller's client id: it holds exactly what replaying the opening client's update
// into a fresh document would give. So replicas opened from the same bytes hold the same items,
// and decks opened from other bytes hold other ones. The document must then pass
// `package_check_meta` before the deck is built.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "base/parse_error.h"
#include "deck/edit_error.h"
#include "deck/store/deck_handle.h"
#include "model/package.h"
#include "xml/limits.h"

namespace qp::deck {

// Why a deck did not open from bytes: the package (a damaged media part included: that is the
// package's container error), or the deck built from it.
using OpenFailure = std::variant<PptxParseError, EditError>;
template <class T>
using OpenResult = Result<T, OpenFailure>;

// Whether a deck is opened to exchange updates with peers. The opening content of a deck that
// will is written under the opening client of its bytes' fingerprint (their SHA-256), so that
// replicas opened from the same bytes hold the same items. A deck that never exchanges updates
// (opened without a client id, or for an export) has nothing a peer could hold: its bytes are not
// hashed, and its opening content is written under the opening client of an empty fingerprint.
enum class DeckPeers : uint8_t { Exchanged, None };

// Opens a deck from package bytes: the package read under `limits` (charts included), the
// bytes fingerprinted (for a deck with peers), the deck built with `client_id`. The bytes are
// copied into the deck's package; `deck_open_from_shared_bytes` keeps bytes already shared
// instead.
OpenResult<std::unique_ptr<DeckState>> deck_open_from_bytes(std::span<const uint8_t> bytes,
                                                            const xml::ParseLimits& limits, uint64_t client_id,
                                                            DeckPeers peers = DeckPeers::Exchanged);
OpenResult<std::unique_ptr<DeckState>> deck_open_from_shared_bytes(model::SharedBytes bytes,
                                                                   const xml::ParseLimits& limits, uint64_t client_id,
                                                                   DeckPeers peers = DeckPeers::Exchanged);

// Opens `package` (taken over) with the fingerprint of its bytes (lower-case hex SHA-256,
// computed by the caller), read under `limits`; the deck keeps the limits for its saves.
// InvalidClientId first, before anything else is looked at.
DeckResult<std::unique_ptr<DeckState>> deck_open_from_package(model::PptxPackage package, std::string fingerprint,
                                                              uint64_t client_id, const xml::ParseLimits& limits = {});
// The same with `wall_clock` (milliseconds) in place of the system's: what the deck's undo time
// advances by, which decides the local edits that group into one undo step.
DeckResult<std::unique_ptr<DeckState>> deck_open_from_package(model::PptxPackage package, std::string fingerprint,
                                                              uint64_t client_id, const xml::ParseLimits& limits,
                                                              std::function<uint64_t()> wall_clock);

// The first half of the version token: wall clock, a process-wide counter of openings and the
// client id mixed through SplitMix64.
uint64_t deck_opening_seed(uint64_t client_id);

}  // namespace qp::deck
