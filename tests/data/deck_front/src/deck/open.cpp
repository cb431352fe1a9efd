#include "crdt/doc.h"
#include "deck/layout.h"
