// The deck bridge: the engine steps that several "Presentation" bodies share. Each takes plain
// engine values and returns engine values or a BindingError; none touches Python, so opening
// can run with the interpreter lock released.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "deck/front/deck.h"
#include "python/core/binding_error.h"
#include "python/core/limits_arg.h"
#include "xml/limits.h"

namespace qp::python {

// What opening hands to the new "Presentation": the engine deck (which owns the source package
// and the fingerprint) and the opening number, unique per successful opening in the process.
struct OpenedDeck {
  std::unique_ptr<deck::DeckState> deck;
  uint64_t opening_number = 0;
};

template <class T>
using BindingResult = Result<T, BindingError>;

// The per-open limits: the package reader's defaults, with the limits the caller named.
xml::ParseLimits parse_limits_from_arg(const LimitsArg& arg);

// Reads the package, fingerprints the bytes (for a deck with peers), builds the deck with
// `client_id`, and only then takes the opening number, so a failed opening consumes none.
BindingResult<OpenedDeck> deck_open_from_bytes(std::span<const uint8_t> bytes, const xml::ParseLimits& limits,
                                               uint64_t client_id, deck::DeckPeers peers = deck::DeckPeers::Exchanged);
// The same for bytes handed over (a file just read): the deck keeps them as its source bytes
// instead of a copy.
BindingResult<OpenedDeck> deck_open_from_owned_bytes(std::vector<uint8_t> bytes, const xml::ParseLimits& limits,
                                                     uint64_t client_id,
                                                     deck::DeckPeers peers = deck::DeckPeers::Exchanged);

// The next opening number without taking it (for tests of the counter).
uint64_t peek_opening_number();

// The slide ids in slide order as the deck shows them (deck_listed_slides): each once, entries
// without a slide record skipped.
BindingResult<std::vector<std::string>> deck_slide_ids(const deck::DeckState& deck);

// A generated collaboration client id from 64 random bits: bits 1..52 kept, 0 becoming 1, and
// bit 52 cleared from an id in the range kept for opening content, so the id is 1 or even and
// never above deck::kMaxClientId.
uint64_t client_id_from_random_bits(uint64_t bits);
// 64 bits from the operating system's random source, or the source's failure text.
Result<uint64_t, std::string> random_u64();

}  // namespace qp::python
