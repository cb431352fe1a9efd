/*
 * Turns plain engine values into new Python references and writes bytes to files. An absent
 * optional becomes None, and a present one goes through the converter of its plain type. A dict or
 * list is built under an owning reference and released to the caller once complete, so an early
 * return drops the partial container and leaves the Python error set. File writing runs without
 * the interpreter lock, and its failure becomes an OSError once the lock is held again.
 */
#include "python/objects.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "python/core/file_io.h"

namespace qp::python {

// The text has to be valid UTF-8: other bytes give null with a UnicodeDecodeError set.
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

PyObject* py_bytes_releasing(std::vector<uint8_t> bytes) {
  // Copied in blocks; below a few blocks one copy at once holds little.
  constexpr size_t kBlock = size_t{8} << 20;
  const size_t size = bytes.size();
  // The threshold is 32 MiB: 33554431 bytes are copied at once, 33554432 go through the loop in
  // four blocks.
  if (size < 4 * kBlock) return py_bytes(bytes);
  PyObject* out = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
  if (!out) return nullptr;
  char* to = PyBytes_AsString(out);
  if (!to) {
    Py_DECREF(out);
    return nullptr;
  }
  // The pages of the vector already copied are given back as the copy goes: its bytes are not
  // read again (the vector is freed right after), and its first page, where the allocator keeps
  // its own words, and its last, partly used one, stay as they are.
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto base = reinterpret_cast<uintptr_t>(bytes.data());
  // Rounds base plus one page up to a page boundary. With 4096-byte pages, a base of 0x10010 gives
  // 0x12000 and an aligned base of 0x10000 gives 0x11000.
  uintptr_t released = (base + 2 * page - 1) / page * page;
  for (size_t at = 0; at < size; at += kBlock) {
    const size_t n = std::min(kBlock, size - at);
    std::memcpy(to + at, bytes.data() + at, n);
    // Rounded down, because the page that holds the end of this block may also hold the start of
    // the next one, which is not copied yet.
    const uintptr_t end = (base + at + n) / page * page;
    if (end > released) {
      (void)madvise(reinterpret_cast<void*>(released), end - released, MADV_DONTNEED);
      released = end;
    }
  }
  return out;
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
    // The dict takes its own references, so key and number are still dropped here. A repeated name
    // keeps its first place and its last value.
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
    // PyList_SetItem takes over the reference to item even when it fails, so item is not released
    // on either path.
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item) < 0) return nullptr;
  }
  return list.release();
}

void raise_os_error(std::optional<int> error_number, const std::string& description, const std::string& path) {
  PyRef number = error_number ? PyRef::steal(PyLong_FromLong(*error_number)) : PyRef::borrow(Py_None);
  PyRef text = PyRef::steal(py_str(description));
  PyRef file = PyRef::steal(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
  // The failed conversion has already set its own error, so the caller still finds an exception.
  if (!number || !text || !file) return;
  PyRef error = PyRef::steal(PyObject_CallFunctionObjArgs(PyExc_OSError, number.get(), text.get(), file.get(), nullptr));
  if (!error) return;
  // OSError picks a subclass from the number, for example FileNotFoundError for ENOENT, so the
  // type is read from the instance made.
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
