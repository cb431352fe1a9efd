#include "crdt/doc.h"
#include "deck/store/layout.h"
