/*
 * Finds the Python type object for an error kind and turns a LazyError into the current Python
 * exception. The lookup tries CPython's built-in types first, then the table of module types, each
 * created in its cell on first request. set_call_error ends in raise_lazy for lazy and engine
 * errors alike, and module start-up uses the same lookup to publish the types. All of it needs the
 * interpreter lock, and the panics thrown here rely on an entry wrapper above to catch them.
 */
#include "python/exceptions.h"

#include <array>
#include <string>

#include "base/utf.h"
#include "python/entry.h"
#include "python/stub_docs.h"
#include "python/type_cell.h"

namespace qp::python {

namespace {

struct ExceptionDecl {
  ExcKind kind;
  // Needs the dotted form: CPython splits it at the last dot, so "_quorvel_pptx.ParseError" gives
  // `__module__` "_quorvel_pptx" and `__name__` "ParseError".
  const char* qualified_name;
  const char* doc;
};

// The module's nine exception types, with their docstrings from the stubs; all but PptxError
// derive from PptxError.
constexpr std::array<ExceptionDecl, 9> kExceptions = {{
    {ExcKind::PptxError, "_quorvel_pptx.PptxError", stub_doc::PptxError},
    {ExcKind::ParseError, "_quorvel_pptx.ParseError", stub_doc::ParseError},
    {ExcKind::RangeError, "_quorvel_pptx.RangeError", stub_doc::RangeError},
    {ExcKind::RenderError, "_quorvel_pptx.RenderError", stub_doc::RenderError},
    {ExcKind::InvalidUpdateError, "_quorvel_pptx.InvalidUpdateError", stub_doc::InvalidUpdateError},
    {ExcKind::CollaborativeStateError, "_quorvel_pptx.CollaborativeStateError", stub_doc::CollaborativeStateError},
    {ExcKind::NotCollaborativeError, "_quorvel_pptx.NotCollaborativeError", stub_doc::NotCollaborativeError},
    {ExcKind::StaleProposalError, "_quorvel_pptx.StaleProposalError", stub_doc::StaleProposalError},
    {ExcKind::ExportError, "_quorvel_pptx.ExportError", stub_doc::ExportError},
}};

// One cell per module exception, in the order of kExceptions, and one for the panic type.
std::array<TypeCell, kExceptions.size()> g_exception_cells;
TypeCell g_panic_cell;

PyObject* module_exception_type(size_t i) {
  const ExceptionDecl& decl = kExceptions[i];
  PyObject* type = g_exception_cells[i].get([&]() -> PyObject* {
    // Index 0 has to stay PptxError. Asking for ParseError first creates entry 0 through this
    // call, and the recursion stops there because PptxError takes Exception as its base; with
    // another kind at index 0, that entry would ask for itself.
    PyObject* base = decl.kind == ExcKind::PptxError ? PyExc_Exception : module_exception_type(0);
    return PyErr_NewExceptionWithDoc(decl.qualified_name, decl.doc, base, nullptr);
  });
  if (!type) panic(std::string("could not create the exception type ") + decl.qualified_name);
  return type;
}

// Null means that the kind is not a built-in one, not that a call failed: no Python error is set,
// and exception_type goes on to the table.
PyObject* builtin_exception(ExcKind kind) {
  switch (kind) {
    case ExcKind::ValueError: return PyExc_ValueError;
    case ExcKind::KeyError: return PyExc_KeyError;
    case ExcKind::IndexError: return PyExc_IndexError;
    case ExcKind::TypeError: return PyExc_TypeError;
    case ExcKind::RuntimeError: return PyExc_RuntimeError;
    case ExcKind::OverflowError: return PyExc_OverflowError;
    case ExcKind::AttributeError: return PyExc_AttributeError;
    case ExcKind::NotImplementedError: return PyExc_NotImplementedError;
    default: return nullptr;
  }
}

}  // namespace

PyObject* exception_type(ExcKind kind) {
  if (PyObject* builtin = builtin_exception(kind)) return builtin;
  for (size_t i = 0; i < kExceptions.size(); ++i) {
    if (kExceptions[i].kind == kind) return module_exception_type(i);
  }
  panic("no exception type for " + std::string(exc_kind_name(kind)));
}

PyObject* panic_exception_type() {
  PyObject* type = g_panic_cell.get([] {
    return PyErr_NewExceptionWithDoc(
        "_quorvel_pptx.PanicException", stub_doc::PanicException,
        PyExc_BaseException, nullptr);
  });
  // When set_panic_from_current is the caller, this throw lands in its outer catch and the process
  // aborts, as there is no type left to report with.
  if (!type) panic("could not create the panic exception type");
  return type;
}

void raise_lazy(LazyError&& error) {
  PyObject* type = exception_type(error.kind);
  // Messages may quote outside bytes; whatever slipped through unchecked is made text here
  // rather than turning the error into a panic.
  if (!utf8_valid(error.message)) error.message = utf8_lossy(error.message);
  PyRef message = PyRef::steal(PyUnicode_FromStringAndSize(error.message.data(), static_cast<Py_ssize_t>(error.message.size())));
  if (!message) panic("could not make an exception message");
  PyRef instance = PyRef::steal(PyObject_CallFunctionObjArgs(type, message.get(), nullptr));
  if (!instance) return;  // the failure of making it is raised instead
  if (error.kind == ExcKind::StaleProposalError) {
    PyRef targets = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(error.targets.size())));
    // This and the early returns below leave the error of the failed Python call pending, so it is
    // raised in place of StaleProposalError.
    if (!targets) return;
    for (size_t i = 0; i < error.targets.size(); ++i) {
      const std::string t = utf8_valid(error.targets[i]) ? error.targets[i] : utf8_lossy(error.targets[i]);
      PyObject* item = PyUnicode_FromStringAndSize(t.data(), static_cast<Py_ssize_t>(t.size()));
      if (!item) return;
      // Takes over the reference to `item`, on failure too, so it must not be released here.
      PyList_SetItem(targets.get(), static_cast<Py_ssize_t>(i), item);
    }
    if (PyObject_SetAttrString(instance.get(), "targets", targets.get()) < 0) return;
  }
  PyErr_SetObject(type, instance.get());
}

}  // namespace qp::python
