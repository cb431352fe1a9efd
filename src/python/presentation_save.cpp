// "Presentation": undo, redo, the undo barrier, and saving the deck as bytes or to a file.
// Saving runs with the interpreter lock released and changes nothing in the deck.
#include "deck/front/deck.h"
#include "python/args.h"
#include "python/objects.h"
#include "python/presentation_methods.h"
#include "save/materialize.h"

namespace qp::python {

namespace {

// One step of the undo manager; a step that changed the deck marks it edited.
PyObject* undo_step(PyObject* self, bool redo) noexcept {
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto stepped = deck::deck_undo_step(engine(state), redo);
      if (!stepped) return Err<CallError>{BindingError{std::move(stepped.error())}};
      if (*stepped) state.edited = true;
      return py_bool(*stepped);
    });
  });
}

// The package bytes of the deck, made with the interpreter lock released.
Outcome<std::vector<uint8_t>> save_without_gil(PresentationState& state) {
  const deck::DeckState& d = engine(state);
  auto bytes = without_gil([&] { return save::deck_materialize_and_save(d); });
  if (!bytes) return Err<CallError>{BindingError{std::move(bytes.error())}};
  return std::move(*bytes);
}

}  // namespace

PyObject* presentation_undo(PyObject* self, PyObject*) noexcept { return undo_step(self, false); }

PyObject* presentation_redo(PyObject* self, PyObject*) noexcept { return undo_step(self, true); }

PyObject* presentation_add_undo_barrier(PyObject* self, PyObject*) noexcept {
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      deck::deck_add_undo_barrier(engine(state));
      Py_RETURN_NONE;
    });
  });
}

PyObject* presentation_save(PyObject* self, PyObject*) noexcept {
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto bytes = save_without_gil(state);
      if (!bytes) return Err<CallError>{std::move(bytes.error())};
      PyObject* out = py_bytes_releasing(std::move(*bytes));
      if (!out) return raised();
      return out;
    });
  });
}

PyObject* presentation_save_path(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Param params[] = {pos("path")};
  static constexpr Signature sig{"Presentation.save_path", params};
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto a = CallArgs::bind(sig, args, kwargs);
      if (!a) return Err<CallError>{std::move(a.error())};
      auto path = arg_path(a->get(0), "path");
      if (!path) return Err<CallError>{std::move(path.error())};
      // A failed save touches no file.
      auto bytes = save_without_gil(state);
      if (!bytes) return Err<CallError>{std::move(bytes.error())};
      auto written = write_bytes_to_path(*path, *bytes);
      if (!written) return Err<CallError>{std::move(written.error())};
      PyObject* road = py_str(*written == WriteRoad::Replaced ? "replaced" : "in_place");
      if (!road) return raised();
      return road;
    });
  });
}

}  // namespace qp::python
