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

inline PresentationObject* as_presentation(PyObject* self) { return reinterpret_cast<PresentationObject*>(self); }

// Runs `body` under the owner check and a shared borrow of the deck.
template <class T, class Body>
Outcome<T> with_shared_deck(PyObject* self, Body&& body) {
  DeckCell& cell = as_presentation(self)->cell;
  if (!cell.on_owner_thread()) panic(kUnsendableCall);
  SharedBorrow borrow(cell.borrow);
  if (!borrow.held()) return fail(ExcKind::RuntimeError, kAlreadyMutablyBorrowed);
  return body(*cell.state);
}

// Runs `body` under the owner check and an exclusive borrow of the deck.
template <class T, class Body>
Outcome<T> with_exclusive_deck(PyObject* self, Body&& body) {
  DeckCell& cell = as_presentation(self)->cell;
  if (!cell.on_owner_thread()) panic(kUnsendableCall);
  ExclusiveBorrow borrow(cell.borrow);
  if (!borrow.held()) return fail(ExcKind::RuntimeError, kAlreadyBorrowed);
  return body(*cell.state);
}

}  // namespace qp::python
