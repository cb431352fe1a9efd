// Presentation.export_structured_json and export_markdown_json: the committed deck's structured
// content, or that content rendered as Markdown from the same walk, in an envelope that names the
// version it was read from. Both run with the interpreter lock held and change nothing.
#include "export/content_io.h"
#include "export/envelope.h"
#include "export/export_driver.h"
#include "export/markdown/markdown_render.h"
#include "python/args.h"
#include "python/entry.h"
#include "python/objects.h"
#include "python/presentation_methods.h"

namespace qp::python {

namespace {

// Shared body of both exports. Failures leave it in two ways: bad arguments, bad options or an
// error from the export call raise a Python exception, while an ExportFailure or a failed Markdown
// rendering returns a normal str holding a failure envelope, so callers must inspect the text.
Outcome<PyObject*> export_method(PyObject* self, PyObject* args, PyObject* kwargs, const Signature& sig,
                                 bool markdown) {
  return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
    auto a = CallArgs::bind(sig, args, kwargs);
    if (!a) return Err<CallError>{std::move(a.error())};
    auto options = arg_str(a->get(0), "options");
    if (!options) return Err<CallError>{std::move(options.error())};
    auto opts = exporting::read_export_options(*options);
    if (!opts) return fail(ExcKind::ValueError, "invalid export options: " + opts.error().text());
    auto exported = exporting::deck_export_structured(engine(state), opts.value());
    // An error at this level carries no version, so no envelope can be built and it has to be
    // raised.
    if (!exported) return Err<CallError>{BindingError{std::move(exported.error())}};
    // Refers into `exported`, which must stay alive until the envelope is built; failure envelopes
    // name this version too.
    const std::string& version = exported->version;
    std::string envelope;
    if (auto* failure = std::get_if<exporting::ExportFailure>(&exported->outcome)) {
      envelope = exporting::failure_envelope(*failure, version);
    } else {
      // std::get throws if `outcome` holds anything else, so a further alternative would need its
      // own branch before this one.
      const auto& content = std::get<exporting::PptxStructuredContent>(exported->outcome);
      if (!markdown) {
        envelope = exporting::structured_envelope(content, version);
      } else {
        // Rendering can fail after the export succeeded, in which case the failure envelope
        // replaces the content.
        auto rendered = exporting::render_markdown(content, opts->maxBytes);
        envelope = rendered ? exporting::markdown_envelope(rendered.value(), version)
                            : exporting::failure_envelope(rendered.error(), version);
      }
    }
    PyObject* text = py_str(envelope);
    if (!text) return raised();
    return text;
  });
}

// Both signatures use this list, and export_method reads "options" as argument 0, so its order
// matters.
constexpr Param kOptionsParam[] = {pos("options")};

}  // namespace

PyObject* presentation_export_structured_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.export_structured_json", kOptionsParam};
  return object_entry([&] { return export_method(self, args, kwargs, sig, false); });
}

PyObject* presentation_export_markdown_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.export_markdown_json", kOptionsParam};
  return object_entry([&] { return export_method(self, args, kwargs, sig, true); });
}

}  // namespace qp::python
