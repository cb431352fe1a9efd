#include "deck/deck.h"
#include "deck/deck_state.h"
