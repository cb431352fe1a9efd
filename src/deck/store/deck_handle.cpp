#include "deck/store/deck_handle.h"

#include <utility>

#include "deck/store/deck_state.h"
#include "deck/deck_try.h"
#include "deck/store/source_shapes.h"

namespace qp::deck {

void deck_delete(DeckState* deck) noexcept { delete deck; }

uint64_t deck_changes(const DeckState& deck) { return deck.changes(); }

std::string deck_version_token(const DeckState& deck) { return deck.version_token(); }

DeckCounters deck_counters(const DeckState& deck) {
  return DeckCounters{deck.opening_seed, deck.changes(), deck.id_counter.load()};
}

uint64_t deck_client_id(const DeckState& deck) { return deck.client_id; }

const model::PptxPackage& deck_package(const DeckState& deck) { return *deck_source(deck); }

const xml::ParseLimits& deck_parse_limits(const DeckState& deck) { return deck.parse_limits; }

bool deck_shows_package_as_opened(const DeckState& deck) {
  return deck.staging == nullptr && deck.opened_unchanged_at == deck.changes();
}

std::string deck_format_version_token(uint64_t opening_seed, uint64_t change_count) {
  // Written digit by digit: every edit batch writes two tokens, and a formatted print of each
  // cost more than all the rest of writing its result.
  char buf[40];
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) buf[i] = kHex[(opening_seed >> (60 - 4 * i)) & 0xF];
  buf[16] = '-';
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + change_count % 10);
    change_count /= 10;
  } while (change_count != 0);
  for (int i = 0; i < n; ++i) buf[17 + i] = digits[n - 1 - i];
  return std::string(buf, static_cast<size_t>(17 + n));
}

void deck_add_undo_barrier(DeckState& deck) {
  // Inside a tentative change the barrier is the change's: adoption closes the step on both sides
  // of it, and a change taken back must leave the open step as it was.
  if (deck.undo && deck.staging == nullptr) deck.undo->stop_capturing();
}

void deck_without_peers(DeckState& deck) { deck.doc->set_collect_map_tombstones(true); }

bool deck_can_undo(const DeckState& deck) { return deck.undo && deck.undo->can_undo(); }

bool deck_can_redo(const DeckState& deck) { return deck.undo && deck.undo->can_redo(); }

}  // namespace qp::deck
