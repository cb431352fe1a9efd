// TypeCell: a process-wide cell that holds one type object, created on first use and kept until
// the process ends. Every module object of the process shares it.
#pragma once

#include <atomic>
#include <mutex>

#include "python/py_ref.h"

namespace qp::python {

class TypeCell {
 public:
  // The cell's object (borrowed), created by `create` (a new reference, or null with a Python
  // exception set) when the cell is empty. A thread that finds the cell empty waits for the
  // cell's lock without the interpreter lock, so a creating thread that needs the interpreter
  // lock is never blocked by it. A failed creation leaves the cell empty and returns null.
  template <class Create>
  PyObject* get(Create&& create) {
    if (PyObject* o = object_.load(std::memory_order_acquire)) return o;
    PyThreadState* saved = PyEval_SaveThread();
    std::unique_lock<std::mutex> lock(mutex_);
    PyEval_RestoreThread(saved);
    if (PyObject* o = object_.load(std::memory_order_acquire)) return o;
    PyObject* made = create();
    if (made) object_.store(made, std::memory_order_release);
    return made;
  }

 private:
  std::atomic<PyObject*> object_{nullptr};
  std::mutex mutex_;
};

}  // namespace qp::python
