// The deck class "Presentation": one object per opened deck, bound to the thread that opened
// it, with a borrow flag that keeps re-entrant calls apart (python/core/deck_cell.h).
#pragma once

#include <memory>

#include "python/core/deck_cell.h"
#include "python/entry.h"

namespace qp::python {

struct PresentationObject {
  PyObject_HEAD
  DeckCell cell;
};

// Wraps a deck state into a new "Presentation" owned by the calling thread.
Outcome<PyObject*> new_presentation(std::unique_ptr<PresentationState> state);

}  // namespace qp::python
