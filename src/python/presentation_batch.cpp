// "Presentation": edit batches. `apply_edits_json` applies a JSON edit request whole or not at
// all; `validate_edits_json` says what it would do. A text longer than the request limit is
// refused unread, an unreadable text raises ValueError with the reader's position, a refusal
// comes back as JSON with "ok": false, and a deck-store failure is raised.
#include "json/value_writer.h"
#include "python/args.h"
#include "python/objects.h"
#include "python/presentation_methods.h"
#include "requests/batch.h"
#include "requests/request_json.h"

namespace qp::python {

namespace {

constexpr Param kRequestParam[] = {pos("request")};

// Binds `request`, applies the size guard and reads the request; `run` takes it from there.
template <class Run>
PyObject* batch_entry(PyObject* self, const Signature& sig, PyObject* args, PyObject* kwargs, Run&& run) noexcept {
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto arg = request_text_argument(state, sig, args, kwargs);
      if (!arg) return Err<CallError>{std::move(arg.error())};
      if (auto* refused = std::get_if<PyObject*>(&*arg)) return *refused;
      auto request = requests::edit_request_read(std::get<std::string_view>(*arg));
      if (!request) return fail(ExcKind::ValueError, request.error().text());
      auto done = run(state, engine(state), *request);
      if (!done) return Err<CallError>{BindingError{std::move(done.error())}};
      return made_str(std::move(done->text));
    });
  });
}

}  // namespace

PyObject* presentation_apply_edits_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.apply_edits_json", kRequestParam};
  return batch_entry(self, sig, args, kwargs,
                     [](PresentationState& state, deck::DeckState& d, const requests::EditRequest& request) {
                       auto run = requests::batch_apply_text(d, request);
                       if (run && run->applied) state.edited = true;
                       return run;
                     });
}

PyObject* presentation_validate_edits_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.validate_edits_json", kRequestParam};
  return batch_entry(self, sig, args, kwargs,
                     [](PresentationState&, deck::DeckState& d,
                        const requests::EditRequest& request) -> deck::DeckResult<requests::BatchRunText> {
                       QP_DECK_TRY(run, requests::batch_validate(d, request));
                       return requests::BatchRunText{json::value_text(run->result, true), run->applied};
                     });
}

}  // namespace qp::python
