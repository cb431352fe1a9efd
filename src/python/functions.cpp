// export_pptx_structured_json, export_pptx_markdown_json and render_pptx_markdown_json: they
// read their arguments now; the structured export behind them is built later, so after the
// arguments they raise NotImplementedError.
#include "python/functions.h"

#include "python/args.h"
#include "python/entry.h"

namespace qp::python {

namespace {

constexpr const char* kModule = "_quorvel_pptx";
constexpr const char* kNoExport = "structured export is not built";

constexpr Param kDataOptions[] = {pos("data"), pos("options")};
constexpr Param kContentOptions[] = {pos("content"), pos("options")};
constexpr Signature kStructuredSig{"export_pptx_structured_json", kDataOptions};
constexpr Signature kMarkdownSig{"export_pptx_markdown_json", kDataOptions};
constexpr Signature kRenderSig{"render_pptx_markdown_json", kContentOptions};

Outcome<PyObject*> export_body(const Signature& sig, PyObject* args, PyObject* kwargs) {
  auto a = CallArgs::bind(sig, args, kwargs);
  if (!a) return Err<CallError>{std::move(a.error())};
  auto data = arg_bytes(a->get(0), "data");
  if (!data) return Err<CallError>{std::move(data.error())};
  auto options = arg_str(a->get(1), "options");
  if (!options) return Err<CallError>{std::move(options.error())};
  return not_built(kModule, sig.qualname, kNoExport);
}

Outcome<PyObject*> render_body(PyObject* args, PyObject* kwargs) {
  auto a = CallArgs::bind(kRenderSig, args, kwargs);
  if (!a) return Err<CallError>{std::move(a.error())};
  auto content = arg_str(a->get(0), "content");
  if (!content) return Err<CallError>{std::move(content.error())};
  auto options = arg_str(a->get(1), "options");
  if (!options) return Err<CallError>{std::move(options.error())};
  return not_built(kModule, kRenderSig.qualname, kNoExport);
}

PyObject* structured_entry(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&] { return export_body(kStructuredSig, args, kwargs); });
}
PyObject* markdown_entry(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&] { return export_body(kMarkdownSig, args, kwargs); });
}
PyObject* render_entry(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&] { return render_body(args, kwargs); });
}

PyCFunction as_cfunction(PyObject* (*f)(PyObject*, PyObject*, PyObject*) noexcept) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// Positional tuple and keyword dict. Not METH_STATIC: with it CPython would report `__self__`
// as None, and these functions are bound to their module object.
constexpr int kFlags = METH_VARARGS | METH_KEYWORDS;

PyMethodDef g_structured = {
    "export_pptx_structured_json", as_cfunction(structured_entry), kFlags,
    "export_pptx_structured_json(data, options)\n--\n\n"
    "A structured export of PPTX bytes: `{\"ok\": true, \"content\"}` or `{\"ok\": false, \"failure\"}`."};
PyMethodDef g_markdown = {"export_pptx_markdown_json", as_cfunction(markdown_entry), kFlags,
                          "export_pptx_markdown_json(data, options)\n--\n\n"
                          "`export_pptx_structured_json` rendered as Markdown."};
PyMethodDef g_render = {"render_pptx_markdown_json", as_cfunction(render_entry), kFlags,
                        "render_pptx_markdown_json(content, options)\n--\n\n"
                        "Renders structured content JSON as Markdown: `{\"ok\": true, \"content\"}` or\n"
                        "`{\"ok\": false, \"failure\"}`."};

}  // namespace

PyMethodDef* export_pptx_structured_json_def() { return &g_structured; }
PyMethodDef* export_pptx_markdown_json_def() { return &g_markdown; }
PyMethodDef* render_pptx_markdown_json_def() { return &g_render; }

}  // namespace qp::python
