#include "python/objects.h"

#include "python/core/file_io.h"

namespace qp::python {

PyObject* py_str(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* py_optional_str(const std::optional<std::string>& text) {
  if (!text) Py_RETURN_NONE;
  return py_str(*text);
}

PyObject* py_bytes(const std::vector<uint8_t>& bytes) {
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size()));
}

PyObject* py_bool(bool v) { return PyBool_FromLong(v ? 1 : 0); }

PyObject* py_optional_bool(const std::optional<bool>& v) {
  if (!v) Py_RETURN_NONE;
  return py_bool(*v);
}

PyObject* py_float(double v) { return PyFloat_FromDouble(v); }

PyObject* py_optional_float(const std::optional<double>& v) {
  if (!v) Py_RETURN_NONE;
  return py_float(*v);
}

PyObject* py_i64(int64_t v) { return PyLong_FromLongLong(v); }
PyObject* py_u64(uint64_t v) { return PyLong_FromUnsignedLongLong(v); }

PyObject* py_optional_u32(const std::optional<uint32_t>& v) {
  if (!v) Py_RETURN_NONE;
  return py_u64(*v);
}

PyObject* py_adjust_dict(const AdjustList& values) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [name, value] : values) {
    PyRef key = PyRef::steal(py_str(name));
    PyRef number = PyRef::steal(py_float(value));
    if (!key || !number || PyDict_SetItem(dict.get(), key.get(), number.get()) < 0) return nullptr;
  }
  return dict.release();
}

PyObject* py_str_list(const std::vector<std::string>& texts) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < texts.size(); ++i) {
    PyObject* item = py_str(texts[i]);
    if (!item) return nullptr;
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item) < 0) return nullptr;
  }
  return list.release();
}

void raise_os_error(std::optional<int> error_number, const std::string& description, const std::string& path) {
  PyRef number = error_number ? PyRef::steal(PyLong_FromLong(*error_number)) : PyRef::borrow(Py_None);
  PyRef text = PyRef::steal(py_str(description));
  PyRef file = PyRef::steal(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
  if (!number || !text || !file) return;
  PyRef error = PyRef::steal(PyObject_CallFunctionObjArgs(PyExc_OSError, number.get(), text.get(), file.get(), nullptr));
  if (!error) return;
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
}

Outcome<WriteRoad> write_bytes_to_path(const std::string& path, std::span<const uint8_t> bytes) {
  auto written = without_gil([&] { return write_file_replacing(path, bytes); });
  if (!written) {
    raise_os_error(written.error().error_number, written.error().description, path);
    return raised();
  }
  return *written;
}

}  // namespace qp::python
