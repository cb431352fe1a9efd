// export_pptx_structured_json, export_pptx_markdown_json and render_pptx_markdown_json: the
// structured export and the Markdown rendering without a Presentation. Arguments and options are
// read with the interpreter lock held; the export and the rendering run without it.
#include "python/functions.h"

#include "export/content_io.h"
#include "export/envelope.h"
#include "export/export_driver.h"
#include "export/markdown/markdown_render.h"
#include "python/args.h"
#include "python/entry.h"
#include "python/objects.h"
#include "python/stub_docs.h"

namespace qp::python {

namespace {

// The order is a contract with the bodies, which fetch arguments by index: get(0) is the data or
// content, get(1) the options.
constexpr Param kDataOptions[] = {pos("data"), pos("options")};
constexpr Param kContentOptions[] = {pos("content"), pos("options")};
constexpr Signature kStructuredSig{"export_pptx_structured_json", kDataOptions};
constexpr Signature kMarkdownSig{"export_pptx_markdown_json", kDataOptions};
constexpr Signature kRenderSig{"render_pptx_markdown_json", kContentOptions};

// Serves both export functions; `markdown` picks the envelope made from the exported content. An
// ExportFailure or a failed rendering is not an exception: the caller gets an ordinary str holding
// a failure envelope. Python exceptions are left for bad arguments, bad options and an
// EngineFailure.
Outcome<PyObject*> export_body(const Signature& sig, bool markdown, PyObject* args, PyObject* kwargs) {
  auto a = CallArgs::bind(sig, args, kwargs);
  if (!a) return Err<CallError>{std::move(a.error())};
  auto data = arg_bytes(a->get(0), "data");
  if (!data) return Err<CallError>{std::move(data.error())};
  auto options = arg_str(a->get(1), "options");
  if (!options) return Err<CallError>{std::move(options.error())};
  auto opts = exporting::read_export_options(*options);
  if (!opts) return fail(ExcKind::ValueError, "invalid export options: " + opts.error().text());
  // The bytes object stays referenced by `data` while the lock is released; bytes are immutable.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data->data), data->size);
  const exporting::PptxExportOptions& chosen = opts.value();
  // Carries the engine's message out of the lambda, since a Python exception can be made only once
  // the lock is held again.
  std::optional<std::string> engine_failure;
  // If the export throws, unwinding takes the lock back before object_entry's catch touches
  // Python. The lambda must use engine values only; what it captures by reference lives in this
  // frame until it returns.
  std::string envelope = without_gil([&]() -> std::string {
    exporting::ModuleExportResult exported = exporting::export_structured_from_bytes(bytes, chosen);
    if (auto* failure = std::get_if<exporting::ExportFailure>(&exported))
      return exporting::failure_envelope(*failure, std::nullopt);
    if (auto* engine = std::get_if<exporting::EngineFailure>(&exported)) {
      engine_failure = engine->message;
      return {};
    }
    const auto& content = std::get<exporting::PptxStructuredContent>(exported);
    if (!markdown) return exporting::structured_envelope(content, std::nullopt);
    // The same maxBytes that went into the export with the other options is passed again here as
    // the limit for the Markdown rendering.
    auto rendered = exporting::render_markdown(content, chosen.maxBytes);
    return rendered ? exporting::markdown_envelope(rendered.value(), std::nullopt)
                    : exporting::failure_envelope(rendered.error(), std::nullopt);
  });
  // Has to come before the str is made: in this case the lambda returned an empty string, which
  // would otherwise reach the caller as a result.
  if (engine_failure) return fail(ExcKind::ParseError, std::move(*engine_failure));
  PyObject* text = py_str(envelope);
  // raised() only reports that an exception is already set, so it fits here because py_str leaves
  // one behind when it returns null.
  if (!text) return raised();
  return text;
}

// Renders content that was exported earlier and handed back as text, so no package is read.
// Malformed content or options raise ValueError, while a rendering that fails still returns a str
// with the failure envelope, as in export_body.
Outcome<PyObject*> render_body(PyObject* args, PyObject* kwargs) {
  auto a = CallArgs::bind(kRenderSig, args, kwargs);
  if (!a) return Err<CallError>{std::move(a.error())};
  auto content = arg_str(a->get(0), "content");
  if (!content) return Err<CallError>{std::move(content.error())};
  auto options = arg_str(a->get(1), "options");
  if (!options) return Err<CallError>{std::move(options.error())};
  // Content is read before options: when both are bad, the content's error is the one raised.
  auto parsed = exporting::read_structured_content(*content);
  if (!parsed) return fail(ExcKind::ValueError, "invalid structured content: " + parsed.error().text());
  auto opts = exporting::read_markdown_options(*options);
  if (!opts) return fail(ExcKind::ValueError, "invalid Markdown options: " + opts.error().text());
  // Refers into `parsed`, which must therefore outlive the unlocked call below.
  const exporting::PptxStructuredContent& body = parsed.value();
  const std::optional<uint32_t> max_bytes = opts->maxBytes;
  std::string envelope = without_gil([&] {
    auto rendered = exporting::render_markdown(body, max_bytes);
    return rendered ? exporting::markdown_envelope(rendered.value(), std::nullopt)
                    : exporting::failure_envelope(rendered.error(), std::nullopt);
  });
  PyObject* text = py_str(envelope);
  if (!text) return raised();
  return text;
}

// The signature and the flag have to agree: the signature supplies the function name for argument
// binding, the flag the kind of output. The module object passed as the first argument is not
// used.
PyObject* structured_entry(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&] { return export_body(kStructuredSig, false, args, kwargs); });
}
PyObject* markdown_entry(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&] { return export_body(kMarkdownSig, true, args, kwargs); });
}
PyObject* render_entry(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&] { return render_body(args, kwargs); });
}

// Positional tuple and keyword dict. Not METH_STATIC: with it CPython would report `__self__`
// as None, and these functions are bound to their module object.
constexpr int kFlags = METH_VARARGS | METH_KEYWORDS;

// Docstrings (text signature and description) come from the stubs.
PyMethodDef g_structured = {"export_pptx_structured_json", as_cfunction(structured_entry), kFlags,
                            stub_doc::export_pptx_structured_json};
// as_cfunction hides the real three-argument signature from the compiler, so kFlags must keep
// METH_KEYWORDS; without it CPython would call the entry with two arguments and `kwargs` would be
// garbage.
PyMethodDef g_markdown = {"export_pptx_markdown_json", as_cfunction(markdown_entry), kFlags,
                          stub_doc::export_pptx_markdown_json};
PyMethodDef g_render = {"render_pptx_markdown_json", as_cfunction(render_entry), kFlags,
                        stub_doc::render_pptx_markdown_json};

}  // namespace

// The records are static because a CPython function object keeps the pointer it was created from
// and does not copy the record, so they must live as long as any function made from them.
PyMethodDef* export_pptx_structured_json_def() { return &g_structured; }
PyMethodDef* export_pptx_markdown_json_def() { return &g_markdown; }
PyMethodDef* render_pptx_markdown_json_def() { return &g_render; }

}  // namespace qp::python
