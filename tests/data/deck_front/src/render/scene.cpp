#include "deck/deck.h"
#include "model/package.h"
