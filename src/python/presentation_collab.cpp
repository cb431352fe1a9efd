// "Presentation": collaboration exchange with peers (deck/peers/peer_update.h). Only decks opened
// with `open_collaborative` take part; the argument is converted before that refusal, so a
// wrong argument type is reported first.
#include "deck/front/deck.h"
#include "python/args.h"
#include "python/objects.h"
#include "python/presentation_methods.h"

namespace qp::python {

namespace {

// Updates up to this many bytes are applied holding the interpreter lock.
constexpr size_t kUpdateKeepingLock = 4096;

Outcome<PyObject*> bytes_object(std::string_view bytes) {
  PyObject* out = PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (!out) return raised();
  return out;
}

// Binds the one bytes argument of `sig`. The usual call, one positional argument and no keywords,
// takes it straight from the tuple, without the signature's binding (a few hundred instructions
// of a keystroke's few tens of thousands).
Outcome<BytesArg> bytes_argument(const Signature& sig, std::string_view name, PyObject* args, PyObject* kwargs) {
  if (kwargs == nullptr && args != nullptr && PyTuple_Check(args) && PyTuple_Size(args) == 1) {
    return arg_bytes(PyTuple_GetItem(args, 0), name);
  }
  auto a = CallArgs::bind(sig, args, kwargs);
  if (!a) return Err<CallError>{std::move(a.error())};
  return arg_bytes(a->get(0), name);
}

}  // namespace

PyObject* presentation_state_vector(PyObject* self, PyObject*) noexcept {
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      if (!state.collaborative) return not_collaborative();
      return bytes_object(deck::deck_state_vector_bytes(engine(state)));
    });
  });
}

PyObject* presentation_state_as_update(PyObject* self, PyObject*) noexcept {
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      if (!state.collaborative) return not_collaborative();
      return bytes_object(*deck::deck_encode_state(engine(state)));
    });
  });
}

PyObject* presentation_diff(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Param params[] = {pos("state_vector")};
  static constexpr Signature sig{"Presentation.diff", params};
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto sv = bytes_argument(sig, "state_vector", args, kwargs);
      if (!sv) return Err<CallError>{std::move(sv.error())};
      if (!state.collaborative) return not_collaborative();
      auto update = deck::deck_diff(engine(state), std::string_view(sv->data, sv->size));
      if (!update) return Err<CallError>{BindingError{std::move(update.error())}};
      return bytes_object(*update);
    });
  });
}

PyObject* presentation_apply_update(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Param params[] = {pos("update")};
  static constexpr Signature sig{"Presentation.apply_update", params};
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto update = bytes_argument(sig, "update", args, kwargs);
      if (!update) return Err<CallError>{std::move(update.error())};
      if (!state.collaborative) return not_collaborative();
      if (update->size > deck::kMaxCollaborationBytes) {
        return fail(ExcKind::InvalidUpdateError, deck::oversized_update_message(update->size));
      }
      deck::DeckState& d = engine(state);
      std::string_view bytes(update->data, update->size);
      const uint64_t changes = deck::deck_changes(d);
      // A small update (a keystroke, a move) takes less time than handing the interpreter lock to
      // another thread and taking it back, so it keeps the lock; a larger one lets other threads run.
      auto adopt = [&] { return deck::deck_adopt_peer_update(d, bytes); };
      // Holding the lock throughout, nobody can take a share of the kept slide values meanwhile:
      // those no deck value or slide holds follow the reads they came from, which are then
      // brought up to date in place.
      const deck::DeckQuietHolder quiet = kept_values_quiet_holder(state.slide_values);
      auto adopted = bytes.size() <= kUpdateKeepingLock ? deck::deck_adopt_peer_update(d, bytes, &quiet)
                                                        : without_gil(adopt);
      if (!adopted) {
        // A held update refused by the call that made it leave the hold: this call's own update
        // may have been integrated all the same.
        if (deck::deck_changes(d) != changes) state.edited = true;
        return Err<CallError>{BindingError{std::move(adopted.error())}};
      }
      state.edited = true;
      return deck_value_object(state);
    });
  });
}

}  // namespace qp::python
