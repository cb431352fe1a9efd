#include "deck/front/deck.h"
#include "model/package.h"
