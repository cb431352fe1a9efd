// "Presentation": proposals. An agent files edits with `propose_json`; a host lists them,
// previews or renders what one would do, and accepts or rejects it. Only acceptance changes the
// deck, as one undo step; every method holds the interpreter lock for the whole call.
#include "python/args.h"
#include "python/objects.h"
#include "python/presentation_methods.h"
#include "requests/proposal.h"

namespace qp::python {

namespace {

constexpr Param kArgsParam[] = {pos("args")};
constexpr Param kIdParam[] = {pos("id")};
// The order here fixes the indexes the bodies use: `a.get(0)` is the id and `a.get(1)` is `force`,
// which may be null because it is optional.
constexpr Param kAcceptParams[] = {pos("id"), kw_opt("force")};
constexpr Param kRenderParams[] = {pos("id"), pos("slide")};

// Converts a failure from the requests layer into the error Python sees. Each kind carries its own
// payload, so only that field is moved out: the nested edit error, the stale targets, or a text.
// The failure is spent afterwards.
Err<CallError> raise(requests::ProposalFailure&& f) {
  ProposalError e;
  switch (f.kind) {
    case requests::ProposalFailure::Kind::Edit: e = ProposalError::from_edit(std::move(f.edit)); break;
    case requests::ProposalFailure::Kind::NotFound: e = ProposalError::not_found(std::move(f.text)); break;
    case requests::ProposalFailure::Kind::Stale: e = ProposalError::stale(std::move(f.targets)); break;
    case requests::ProposalFailure::Kind::Invalid: e = ProposalError::invalid(std::move(f.text)); break;
  }
  // Wrapped as a `BindingError`, so it leaves by the same `CallError` channel as argument errors.
  return Err<CallError>{BindingError{std::move(e)}};
}

// Binds the arguments and converts the first one, a str named `first`; `run` takes it from there.
template <class Run>
PyObject* proposal_entry(PyObject* self, const Signature& sig, std::string_view first, PyObject* args,
                         PyObject* kwargs, Run&& run) noexcept {
  // The deck is borrowed outside the argument binding, so a refusal by `with_shared_deck` is
  // reported before any complaint about the arguments.
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto a = CallArgs::bind(sig, args, kwargs);
      if (!a) return Err<CallError>{std::move(a.error())};
      // The argument is taken by index, while `first` comes from the caller, so `first` must match
      // the name at index 0 of `sig`.
      auto text = arg_str(a->get(0), first);
      if (!text) return Err<CallError>{std::move(text.error())};
      // `run` gets references to locals of this frame; it must finish with them before it returns
      // and keep neither.
      return run(state, *a, *text);
    });
  });
}

}  // namespace

// Works in steps that each stop at the first failure: size check, parsing, filing the proposal in
// `state.proposals`, then a view of the stored proposal as the reply.
PyObject* presentation_propose_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.propose_json", kArgsParam};
  return proposal_entry(self, sig, "args", args, kwargs,
                        [](PresentationState& state, CallArgs&, const std::string& text) -> Outcome<PyObject*> {
                          // Like every request text, a proposal is refused unread past the size limit.
                          if (text.size() > requests::kRequestJsonBytes) {
                            // The limit counts bytes, not characters, and a text of exactly the
                            // limit passes. This refusal is a proposal error of the invalid kind,
                            // unlike the `ValueError` for text that cannot be read.
                            return raise(requests::ProposalFailure::invalid(
                                "a request holds at most " + std::to_string(requests::kRequestJsonBytes) +
                                " bytes of JSON"));
                          }
                          auto request = requests::proposal_request_read(text);
                          // Nothing has been filed at this point, so a request that does not parse
                          // leaves the store as it was.
                          if (!request) return fail(ExcKind::ValueError, request.error().text());
                          auto made = requests::proposal_make(state.proposals, engine(state), std::move(*request));
                          if (!made) return raise(std::move(made.error()));
                          return made_str(requests::proposal_view(*made));
                        });
}

// Listing takes the deck as well as the store and can fail, so its error goes through `raise` like
// that of the other calls.
PyObject* presentation_proposals_json(PyObject* self, PyObject* /*unused*/) noexcept {
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto listed = requests::proposals_list_json(state.proposals, engine(state));
      if (!listed) return raise(std::move(listed.error()));
      return made_str(*listed);
    });
  });
}

PyObject* presentation_preview_proposal_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.preview_proposal_json", kIdParam};
  return proposal_entry(self, sig, "id", args, kwargs,
                        [](PresentationState& state, CallArgs&, const std::string& id) -> Outcome<PyObject*> {
                          auto preview = requests::proposal_preview_json(state.proposals, engine(state), id);
                          if (!preview) return raise(std::move(preview.error()));
                          return made_str(*preview);
                        });
}

PyObject* presentation_accept_proposal(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.accept_proposal", kAcceptParams};
  return proposal_entry(self, sig, "id", args, kwargs,
                        [](PresentationState& state, CallArgs& a, const std::string& id) -> Outcome<PyObject*> {
                          bool force = false;
                          // A null here means `force` was left out, and it stays false. When
                          // given, it must pass `arg_bool` before the proposal is touched.
                          if (a.get(1)) {
                            auto flag = arg_bool(a.get(1), "force");
                            if (!flag) return Err<CallError>{std::move(flag.error())};
                            force = *flag;
                          }
                          auto changed = requests::proposal_accept(state.proposals, engine(state), id, force);
                          if (!changed) return raise(std::move(changed.error()));
                          // The flag is only ever raised here. Accepting a proposal that changes
                          // nothing returns False and leaves an earlier true value standing.
                          if (*changed) state.edited = true;
                          return py_bool(*changed);
                        });
}

PyObject* presentation_reject_proposal(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.reject_proposal", kIdParam};
  return proposal_entry(self, sig, "id", args, kwargs,
                        [](PresentationState& state, CallArgs&, const std::string& id) -> Outcome<PyObject*> {
                          // Only the store and the id are passed, not the deck, so `edited` stays
                          // as it is. There is no error branch: the caller learns the outcome from
                          // the bool alone.
                          return py_bool(requests::proposal_reject(state.proposals, id));
                        });
}

// Resolves the slide key against the live deck's slide list, stages the proposal, and lays out the
// slide at that position in the staged deck. The live deck's fonts serve the layout, through
// `state`.
PyObject* presentation_render_proposal(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.render_proposal", kRenderParams};
  return proposal_entry(self, sig, "id", args, kwargs,
                        [](PresentationState& state, CallArgs& a, const std::string& id) -> Outcome<PyObject*> {
                          // The slide argument is checked before the proposal is looked up.
                          auto position = slide_position_from_arg(state, a.get(1));
                          if (!position) return Err<CallError>{std::move(position.error())};
                          auto staged = requests::proposal_stage_for_render(state.proposals, engine(state), id);
                          if (!staged) return raise(std::move(staged.error()));
                          // The first `*` opens the result and the second reaches the deck it
                          // holds, so `staged` has to outlive this call. The layout runs with the
                          // interpreter lock held, whereas `presentation_render_slide` releases it
                          // around the same function.
                          auto laid = slide_display_list_value(state, **staged, *position);
                          if (!laid) return Err<CallError>{BindingError{std::move(laid.error())}};
                          return make_value_object(ClassId::DisplayList, std::move(*laid));
                        });
}

}  // namespace qp::python
