#include "crdt/doc.h"
