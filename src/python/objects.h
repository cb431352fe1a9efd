// Objects of the data and edit-result classes: each holds one plain value (python/core/values.h)
// copied out of the engine, owned by the object and freed with it. Made only by the engine.
#pragma once

#include <new>
#include <span>
#include <utility>

#include "python/classes.h"
#include "python/core/file_io.h"
#include "python/core/values.h"
#include "python/entry.h"

namespace qp::python {

struct ValueObject {
  PyObject_HEAD
  void* value;
  void (*destroy)(void*);
};

// The value of an object of the class that holds V.
template <class V>
const V& object_value(PyObject* self) {
  return *static_cast<const V*>(reinterpret_cast<ValueObject*>(self)->value);
}

// A new object of class `id` holding `value`; null with a Python error set when the type or the
// allocation fails.
template <class V>
PyObject* new_value_object(ClassId id, V value) {
  PyObject* type = class_type(id);
  if (!type) return nullptr;
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_alloc));
  PyObject* self = alloc(reinterpret_cast<PyTypeObject*>(type), 0);
  if (!self) return nullptr;
  auto* obj = reinterpret_cast<ValueObject*>(self);
  obj->value = new V(std::move(value));
  obj->destroy = [](void* p) { delete static_cast<V*>(p); };
  return self;
}

// The same as an Outcome for bodies.
template <class V>
Outcome<PyObject*> make_value_object(ClassId id, V value) {
  PyObject* out = new_value_object(id, std::move(value));
  if (!out) return raised();
  return out;
}

// A new list with one new object of class `id` per value, in order.
template <class V>
PyObject* value_list(ClassId id, const std::vector<V>& values) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    PyObject* item = new_value_object(id, values[i]);
    if (!item) return nullptr;
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item) < 0) return nullptr;
  }
  return list.release();
}

// The same for values held shared: each object holds its own copy.
template <class V>
PyObject* value_list(ClassId id, const std::vector<std::shared_ptr<const V>>& values) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    PyObject* item = new_value_object(id, V(*values[i]));
    if (!item) return nullptr;
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item) < 0) return nullptr;
  }
  return list.release();
}

// The same for a deck's slide values: each object holds its own copy.
inline PyObject* value_list(ClassId id, const SlideValueList& values) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(values.size)));
  if (!list) return nullptr;
  for (size_t i = 0; i < values.size; ++i) {
    PyObject* item = new_value_object(id, SlideValue(values.at(i)));
    if (!item) return nullptr;
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item) < 0) return nullptr;
  }
  return list.release();
}

// Python values of plain engine values; each returns a new reference or null with an error set.
PyObject* py_str(std::string_view text);
PyObject* py_optional_str(const std::optional<std::string>& text);
PyObject* py_bytes(const std::vector<uint8_t>& bytes);
// The same, taking the vector: a large one gives its memory back as it is copied, so that its
// bytes are not held twice.
PyObject* py_bytes_releasing(std::vector<uint8_t> bytes);
PyObject* py_bool(bool v);
PyObject* py_optional_bool(const std::optional<bool>& v);
PyObject* py_float(double v);
PyObject* py_optional_float(const std::optional<double>& v);
PyObject* py_i64(int64_t v);
PyObject* py_u64(uint64_t v);
PyObject* py_optional_u32(const std::optional<uint32_t>& v);
// A dict of name to float, in the list's order.
PyObject* py_adjust_dict(const AdjustList& values);
PyObject* py_str_list(const std::vector<std::string>& texts);

// Writes `bytes` to the file at `path` (file-system encoding) with the interpreter lock
// released, by one of the two roads of `write_file_replacing` (python/core/file_io.h), and
// answers which. Raises OSError(errno, text, path).
Outcome<WriteRoad> write_bytes_to_path(const std::string& path, std::span<const uint8_t> bytes);

// Sets OSError(errno or None, description, path) for a failed file operation.
void raise_os_error(std::optional<int> error_number, const std::string& description, const std::string& path);

}  // namespace qp::python
