#include "python/entry.h"

#include <sys/mman.h>

#include <atomic>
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

namespace {

// Address space held back for the work that follows a failed allocation: taking a change back,
// closing its transaction, making the MemoryError. The first allocation that fails lets it go
// (and still fails), so that this work finds room where the failed call found none; the next
// call into the module takes it again. It is mapped without access, so it costs no memory, only
// room under an address-space limit.
constexpr size_t kAllocationReserve = size_t{32} << 20;
std::atomic<void*> g_reserve{nullptr};
std::new_handler g_previous_handler = nullptr;

void let_reserve_go() {
  if (void* held = g_reserve.exchange(nullptr)) munmap(held, kAllocationReserve);
  // A handler installed before the module's keeps its say; without one the allocation fails.
  if (g_previous_handler) {
    g_previous_handler();
    return;
  }
  throw std::bad_alloc();
}

void keep_allocation_reserve() noexcept {
  static const bool installed = [] {
    std::new_handler previous = std::set_new_handler(let_reserve_go);
    g_previous_handler = previous == let_reserve_go ? nullptr : previous;
    return true;
  }();
  (void)installed;
  if (g_reserve.load(std::memory_order_relaxed)) return;
  void* room = mmap(nullptr, kAllocationReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return;
  void* none = nullptr;
  if (!g_reserve.compare_exchange_strong(none, room)) munmap(room, kAllocationReserve);
}

}  // namespace

void prepare_thread() noexcept {
  keep_allocation_reserve();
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
