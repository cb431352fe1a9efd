// "Presentation": reading content and finding text, the two JSON-request methods that only read.
// Each borrows the deck shared and keeps the interpreter lock for the whole call; what it reads is
// the committed document, so every record and offset belongs to the version token printed beside
// them. A request that is not JSON raises ValueError; a request the deck refuses
// comes back as a refusal inside the returned text.
#include <variant>

#include "export/read_content.h"
#include "json/json.h"
#include "python/args.h"
#include "python/objects.h"
#include "python/presentation_methods.h"
#include "requests/find.h"
#include "requests/request_guard.h"

namespace qp::python {

Outcome<PyObject*> made_str(std::string_view text) {
  PyObject* out = py_str(text);
  if (!out) return raised();
  return out;
}

Outcome<RequestArg> request_text_argument(PresentationState& state, const Signature& sig, PyObject* args,
                                          PyObject* kwargs) {
  auto a = CallArgs::bind(sig, args, kwargs);
  if (!a) return Err<CallError>{std::move(a.error())};
  auto text = arg_str_view(a->get(0), "request");
  if (!text) return Err<CallError>{std::move(text.error())};
  auto refusal = requests::check_request_size(engine(state), text->size());
  if (!refusal) return fail(ExcKind::PptxError, refusal.error().message);
  if (*refusal) {
    auto refused = made_str(**refusal);
    if (!refused) return Err<CallError>{std::move(refused.error())};
    return RequestArg{*refused};
  }
  return RequestArg{*text};
}

namespace {

Err<CallError> request_not_read(const json::JsonError& e) { return fail(ExcKind::ValueError, e.text()); }

// The frame of a method taking one JSON request text: the shared borrow, the argument as a str,
// the size guard, the request read (ValueError when it is not readable) and the version token;
// `run` gives the printed result or refusal.
template <class Read, class Run>
PyObject* json_request_method(PyObject* self, PyObject* args, PyObject* kwargs, const Signature& sig, Read&& read,
                              Run&& run) noexcept {
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto arg = request_text_argument(state, sig, args, kwargs);
      if (!arg) return Err<CallError>{std::move(arg.error())};
      if (auto* refused = std::get_if<PyObject*>(&*arg)) return *refused;
      auto request = read(std::get<std::string_view>(*arg));
      const std::string version = deck::deck_version_token(engine(state));
      if (!request) {
        if (const auto* e = std::get_if<json::JsonError>(&request.error())) return request_not_read(*e);
        return made_str(requests::edit_report_refusal_text(version, std::get<requests::EditReport>(request.error())));
      }
      auto printed = run(state, *request, version);
      if (!printed) return Err<CallError>{std::move(printed.error())};
      return made_str(*printed);
    });
  });
}

}  // namespace

PyObject* presentation_read_content_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Param params[] = {pos("request")};
  static constexpr Signature sig{"Presentation.read_content_json", params};
  return json_request_method(
      self, args, kwargs, sig, exporting::read_request_read,
      [](PresentationState& state, const exporting::ReadRequest& request,
         const std::string& version) -> Outcome<std::string> {
        auto snapshot = snapshot_of(state);
        if (!snapshot) return Err<CallError>{std::move(snapshot.error())};
        auto content = exporting::read_content_collect(std::move(*snapshot), deck::deck_package(engine(state)).slides,
                                                       request);
        exporting::ReadContentResult result{version, {}};
        if (content) {
          result.value = std::move(*content);
        } else {
          result.value = std::move(content).error();
        }
        return exporting::read_content_print(result);
      });
}

PyObject* presentation_find_text_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Param params[] = {pos("request")};
  static constexpr Signature sig{"Presentation.find_text_json", params};
  return json_request_method(
      self, args, kwargs, sig, requests::find_request_read,
      [](PresentationState& state, const requests::FindRequest& request,
         const std::string& version) -> Outcome<std::string> {
        // The slides the deck keeps between changes, with what find searches kept beside them.
        auto found = requests::find_text_in_deck_json(engine(state), request, version);
        if (!found) return Err<CallError>{BindingError{std::move(found.error())}};
        if (!*found) return requests::edit_report_refusal_text(version, found->error());
        return std::move(**found);
      });
}

}  // namespace qp::python
