// Module start-up. The entry symbol only hands CPython the module definition (multi-phase
// initialisation); the definition's one execution step adds the 35 attributes in their fixed
// order, appending each name to `__all__`. Class and exception objects live in process-wide
// cells, so a second import (after removal from sys.modules) gets the very same objects.
#include <string>

#include "deck/front/deck.h"
#include "python/args.h"
#include "python/classes.h"
#include "python/entry.h"
#include "python/exceptions.h"
#include "python/functions.h"
#include "python/stub_docs.h"

namespace qp::python {

namespace {

constexpr const char* kVersion = "0.2.0";

// Adds `value` (a new reference, taken over) as attribute `name` and appends the name to
// `__all__`.
Outcome<Unit> module_add_object(PyObject* module, const char* name, PyRef value) {
  PyRef name_str = PyRef::steal(PyUnicode_FromString(name));
  if (!name_str) panic("could not make an attribute name");
  PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return raised();
    PyErr_Clear();
    all = PyRef::steal(PyList_New(0));
    if (!all) return raised();
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) return raised();
  } else if (!PyList_Check(all.get())) {
    raise_not_instance(all.get(), "list");
    return raised();
  }
  if (PyList_Append(all.get(), name_str.get()) < 0) panic("could not append to __all__");
  if (PyObject_SetAttr(module, name_str.get(), value.get()) < 0) return raised();
  return Unit{};
}

Outcome<Unit> add_class(PyObject* module, ClassId id) {
  PyObject* type = class_type(id);
  if (!type) return raised();
  return module_add_object(module, class_name(id), PyRef::borrow(type));
}

Outcome<Unit> add_exception(PyObject* module, ExcKind kind) {
  return module_add_object(module, exc_kind_name(kind), PyRef::borrow(exception_type(kind)));
}

Outcome<Unit> add_function(PyObject* module, PyMethodDef* def) {
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
  if (!module_name) return raised();
  PyRef function = PyRef::steal(PyCFunction_NewEx(def, module, module_name.get()));
  if (!function) return raised();
  PyRef name = PyRef::steal(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) return raised();
  if (!PyUnicode_Check(name.get())) {
    raise_not_instance(name.get(), "str");
    return raised();
  }
  const char* text = PyUnicode_AsUTF8AndSize(name.get(), nullptr);
  if (!text) return raised();
  return module_add_object(module, text, std::move(function));
}

Outcome<Unit> module_exec_body(PyObject* module) {
  if (!module) return raised();
  if (!PyModule_Check(module)) {
    raise_not_instance(module, "module");
    return raised();
  }
#define QP_TRY(expr)                                 \
  do {                                               \
    auto r_ = (expr);                                \
    if (!r_) return Err<CallError>{std::move(r_.error())}; \
  } while (0)

  PyRef version = PyRef::steal(PyUnicode_FromString(kVersion));
  if (!version) panic("could not make the version text");
  QP_TRY(module_add_object(module, "__version__", std::move(version)));
  for (size_t i = 0; i < kClassCount; ++i) QP_TRY(add_class(module, static_cast<ClassId>(i)));
  for (ExcKind k : {ExcKind::PptxError, ExcKind::StaleProposalError, ExcKind::ExportError}) {
    QP_TRY(add_exception(module, k));
  }
  QP_TRY(add_function(module, export_pptx_structured_json_def()));
  QP_TRY(add_function(module, export_pptx_markdown_json_def()));
  QP_TRY(add_function(module, render_pptx_markdown_json_def()));
  for (ExcKind k : {ExcKind::ParseError, ExcKind::RangeError, ExcKind::RenderError, ExcKind::InvalidUpdateError,
                    ExcKind::CollaborativeStateError, ExcKind::NotCollaborativeError}) {
    QP_TRY(add_exception(module, k));
  }
  PyRef max_bytes = PyRef::steal(PyLong_FromUnsignedLongLong(deck::kMaxCollaborationBytes));
  if (!max_bytes) panic("could not make MAX_COLLABORATION_BYTES");
  QP_TRY(module_add_object(module, "MAX_COLLABORATION_BYTES", std::move(max_bytes)));
#undef QP_TRY
  // The panic type is reachable by name, so that code can catch it, but stays out of `__all__`,
  // which lists the module's API: a star import does not bring in a BaseException.
  if (PyObject_SetAttrString(module, "PanicException", panic_exception_type()) < 0) return raised();
  return Unit{};
}

int module_exec(PyObject* module) noexcept {
  prepare_thread();
  try {
    auto r = module_exec_body(module);
    if (r.ok()) return 0;
    set_call_error(std::move(r.error()));
  } catch (...) {
    set_panic_from_current();
  }
  return -1;
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "_quorvel_pptx", stub_doc::module, 0, nullptr, g_slots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace qp::python

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__quorvel_pptx() {
  return PyModuleDef_Init(&qp::python::g_module);
}
