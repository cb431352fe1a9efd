#include "deck/deck.h"
#include "deck/map_access.h"
