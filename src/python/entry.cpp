#include "python/entry.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "python/exceptions.h"

namespace qp::python {

void set_call_error(CallError&& error) {
  if (std::holds_alternative<Raised>(error)) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
    return;
  }
  if (auto* lazy = std::get_if<LazyError>(&error)) {
    raise_lazy(std::move(*lazy));
    return;
  }
  raise_lazy(binding_error_to_lazy(std::move(std::get<BindingError>(error))));
}

void abort_uncaught_panic() noexcept {
  std::fputs(kUncaughtPanicNotice, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

namespace {

// An allocation the engine could not make is the caller's MemoryError, not a fault of the
// engine. CPython raises it from a preallocated instance, so raising it needs no memory.
void raise_memory_error() noexcept {
  if (PyErr_Occurred()) PyErr_Clear();
  PyErr_NoMemory();
}

}  // namespace

void prepare_thread() noexcept {
  thread_local bool prepared = false;
  if (prepared) return;
  // Asks the C++ runtime for this thread's exception state, which lives in its thread-local
  // storage (kept in a volatile, since the call is declared pure and could be dropped).
  volatile int in_flight = std::uncaught_exceptions();
  (void)in_flight;
  prepared = true;
}

void set_panic_from_current() noexcept {
  try {
    std::string text;
    try {
      throw;
    } catch (const std::bad_alloc&) {
      raise_memory_error();
      return;
    } catch (const std::length_error&) {
      // A container asked for more elements than it can ever hold: the same refusal.
      raise_memory_error();
      return;
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {
      text = kPanicNotice;
    }
    if (text.empty()) text = kPanicNotice;
    // A Python error left pending by the failed step cannot be raised alongside the panic.
    if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
    PyObject* type = panic_exception_type();
    PyRef message = PyRef::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    if (!message) abort_uncaught_panic();
    PyRef instance = PyRef::steal(PyObject_CallFunctionObjArgs(type, message.get(), nullptr));
    if (!instance) abort_uncaught_panic();
    PyErr_SetObject(type, instance.get());
  } catch (...) {
    abort_uncaught_panic();
  }
}

Err<CallError> not_built(std::string_view owner, std::string_view name, std::string_view missing) {
  std::string text(owner);
  text += '.';
  text += name;
  text += " is not available yet: ";
  text += missing;
  return fail(ExcKind::NotImplementedError, std::move(text));
}

}  // namespace qp::python
