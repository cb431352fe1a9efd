#include "deck/front/deck.h"
#include "deck/store/deck_state.h"
