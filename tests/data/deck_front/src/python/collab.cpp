#include "deck/front/deck.h"

deck::DeckState& engine(PresentationState& state) { return *state.opened.deck; }

bool can_undo(PresentationState& state) { return engine(state).undo->can_undo(); }

uint64_t next_id(const deck::DeckState& live) {
  // live.id_counter is the deck's own: the front gives what callers need.
  return deck::deck_changes(live) + method.doc.size() + cache.update.size();
}
