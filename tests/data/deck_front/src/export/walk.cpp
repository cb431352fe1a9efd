#include "deck/deck.h"
#include "deck/map_access.h"

void walk(const deck::DeckState& deck, const WalkState& s) {
  read(deck.doc);
  read(s.deck->changes());
}
