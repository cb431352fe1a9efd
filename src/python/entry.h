// The call entry: every path by which CPython enters the module goes through one of the
// wrappers here. A body returns an Outcome: a new reference, or an error that is a Python
// exception already set (Raised), an exception still to be made (LazyError), or an engine error
// (BindingError, mapped by python/core/binding_error.h). A failed allocation escaping a body
// raises MemoryError; any other C++ exception escaping a body is an engine panic: the wrapper
// turns it into the panic exception, which derives from BaseException so that `except
// Exception` does not swallow it. Nothing unwinds into CPython: a failure while handling a
// panic aborts the process with a fixed notice.
#pragma once

#include <exception>
#include <string>
#include <variant>

#include "base/result.h"
#include "python/core/binding_error.h"
#include "python/py_ref.h"

namespace qp::python {

// A Python exception is already set.
struct Raised {};

using CallError = std::variant<Raised, LazyError, BindingError>;

template <class T>
using Outcome = Result<T, CallError>;

// An unrecoverable fault of engine or binding code; unwinds to the nearest entry.
class Panic : public std::exception {
 public:
  explicit Panic(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

[[noreturn]] inline void panic(std::string text) { throw Panic(std::move(text)); }

// A keyword-taking entry point as the PyCFunction a method table stores (CPython calls it with
// the signature its METH_KEYWORDS flag names).
inline PyCFunction as_cfunction(PyObject* (*f)(PyObject*, PyObject*, PyObject*) noexcept) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// Message of a panic that carries no text of its own.
inline constexpr const char* kPanicNotice = "the engine panicked";
// Printed before aborting when a panic cannot be contained.
inline constexpr const char* kUncaughtPanicNotice = "uncaught panic at ffi boundary";

inline Err<CallError> raised() { return Err<CallError>{Raised{}}; }
inline Err<CallError> fail(ExcKind kind, std::string message) {
  return Err<CallError>{LazyError{kind, std::move(message), {}}};
}

// Sets the Python exception for a body's error. May throw (treated as a panic by the caller).
void set_call_error(CallError&& error);
// Sets the panic exception for the exception being handled; must be called inside a catch
// block. A failed allocation (std::bad_alloc, std::length_error) raises MemoryError instead.
// Aborts with kUncaughtPanicNotice if even that fails.
void set_panic_from_current() noexcept;
[[noreturn]] void abort_uncaught_panic() noexcept;

// Makes the calling thread's thread-local storage of this module and of the C++ runtime
// before any work begins. Both libraries are loaded after the interpreter started, so that
// storage is allocated on a thread's first use of it, and the C loader ends the process when
// that allocation fails; the runtime's is first used by the first exception thrown on the
// thread, which under memory pressure is the std::bad_alloc that would become MemoryError.
// It also takes back the room held for the work after a failed allocation (see entry.cpp) when a
// failure let it go. Cheap after the first call on a thread.
void prepare_thread() noexcept;

// Entry for slots and methods that return an object (null on failure).
template <class Body>
PyObject* object_entry(Body&& body) noexcept {
  prepare_thread();
  try {
    Outcome<PyObject*> r = body();
    if (r.ok()) return r.value();
    set_call_error(std::move(r.error()));
  } catch (...) {
    set_panic_from_current();
  }
  return nullptr;
}

// Entry for length slots (-1 on failure).
template <class Body>
Py_ssize_t length_entry(Body&& body) noexcept {
  prepare_thread();
  try {
    Outcome<Py_ssize_t> r = body();
    if (r.ok()) return r.value();
    set_call_error(std::move(r.error()));
  } catch (...) {
    set_panic_from_current();
  }
  return -1;
}

// Entry for property setters (-1 on failure).
template <class Body>
int setter_entry(Body&& body) noexcept {
  prepare_thread();
  try {
    Outcome<Unit> r = body();
    if (r.ok()) return 0;
    set_call_error(std::move(r.error()));
  } catch (...) {
    set_panic_from_current();
  }
  return -1;
}

// Releases the interpreter lock for the scope: long work runs inside on engine values only and
// touches no Python object. The lock is taken back on every way out, unwinding included.
class GilRelease {
 public:
  GilRelease() : state_(PyEval_SaveThread()) {}
  ~GilRelease() { PyEval_RestoreThread(state_); }
  GilRelease(const GilRelease&) = delete;
  GilRelease& operator=(const GilRelease&) = delete;

 private:
  PyThreadState* state_;
};

template <class Fn>
auto without_gil(Fn&& fn) -> decltype(fn()) {
  GilRelease released;
  return fn();
}

// The NotImplementedError of a callable whose engine is not built yet:
// "Presentation.open is not available yet: package reading is not built".
Err<CallError> not_built(std::string_view owner, std::string_view name, std::string_view missing);

}  // namespace qp::python
