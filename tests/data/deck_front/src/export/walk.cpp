/*
 * Reads one deck's document, then the change count of s.deck.
 */
#include "deck/front/deck.h"
#include "deck/store/map_access.h"

void walk(const deck::DeckState& deck, const WalkState& s) {
  read(deck.doc);
  read(s.deck->changes());
}
