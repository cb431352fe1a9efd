/*
 * Binds the arguments of a Python call to a signature and converts single values to C++ types.
 * Binding stores borrowed pointers by parameter index, with two short paths for purely positional
 * calls before the general matching by name. A converter then takes one such pointer and the
 * parameter's name; when Python reports an error, the exception stays pending, usually with a note
 * naming the parameter, and the returned outcome signals it. The code uses the Python C API
 * throughout, so the calling thread must hold the interpreter lock.
 */
#include "python/args.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace qp::python {

namespace {

// UTF-8 text of a str, or null with UnicodeEncodeError set.
const char* utf8_of(PyObject* str, Py_ssize_t* size) { return PyUnicode_AsUTF8AndSize(str, size); }

// The name only serves an error message, so failing to get it is cleared and "object" stands in;
// otherwise that failure would be left pending in place of the TypeError being built.
std::string type_name_of(PyObject* value) {
  PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(value)));
  Py_ssize_t size = 0;
  const char* text = name ? utf8_of(name.get(), &size) : nullptr;
  if (!text) {
    PyErr_Clear();
    return "object";
  }
  return std::string(text, static_cast<size_t>(size));
}

// An exception must already be pending: the note is attached to it, and the result only reports
// that it is there.
template <class T>
Outcome<T> with_note(std::string_view param) {
  add_processing_note(param);
  return raised();
}

// OverflowError naming the argument, the range it takes and the value given: Python's own
// conversion messages name neither.
template <class T>
Outcome<T> out_of_range(PyObject* index, std::string_view param, std::string_view range) {
  PyRef text = PyRef::steal(PyObject_Str(index));
  Py_ssize_t size = 0;
  const char* given = text ? utf8_of(text.get(), &size) : nullptr;
  // Python refuses to turn ints with very many digits into text. That error is dropped so the
  // OverflowError can still be raised, with "this value" in place of the digits.
  if (!given) PyErr_Clear();
  std::string message = std::string(param) + " must be an integer from " + std::string(range) + ", not " +
                        (given ? std::string(given, static_cast<size_t>(size)) : std::string("this value"));
  PyErr_SetString(PyExc_OverflowError, message.c_str());
  return with_note<T>(param);
}

constexpr std::string_view kU32Range = "0 to 4294967295";
constexpr std::string_view kU64Range = "0 to 18446744073709551615";
constexpr std::string_view kI64Range = "-9223372036854775808 to 9223372036854775807";

// Clears a pending OverflowError and says so; other errors stay set.
bool clear_overflow() {
  // Needs a pending exception, which PyErr_ExceptionMatches requires.
  if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
  PyErr_Clear();
  return true;
}

}  // namespace

// The result keeps a pointer to `sig` and borrowed references into `args` and `kwargs`, so all
// three must outlive it.
Outcome<CallArgs> CallArgs::bind(const Signature& sig, PyObject* args, PyObject* kwargs) {
  CallArgs out;
  out.sig_ = &sig;
  Py_ssize_t positional = args ? PyTuple_Size(args) : 0;
  // PyTuple_Size returns -1 with an exception set when `args` is not a tuple.
  if (positional < 0) return raised();
  // Every parameter given by position and no keyword: each parameter takes its argument, as the
  // general matching below would give, without its name lists (a keystroke's update is bound this
  // way on every call).
  if ((!kwargs || PyDict_Size(kwargs) == 0) && static_cast<size_t>(positional) == sig.params.size() &&
      sig.params.size() <= kMaxParams &&
      std::none_of(sig.params.begin(), sig.params.end(), [](const Param& p) { return p.keyword_only; })) {
    for (size_t i = 0; i < sig.params.size(); ++i) out.values_[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
    return out;
  }

  // Positional arguments alone, each a parameter that takes one, and every required parameter
  // among them: bound in order. Anything else is bound below, with its exact message.
  if ((!kwargs || PyDict_Size(kwargs) == 0) && static_cast<size_t>(positional) <= sig.params.size() &&
      sig.params.size() <= kMaxParams) {
    const size_t given = static_cast<size_t>(positional);
    bool bound = true;
    for (size_t i = 0; i < sig.params.size() && bound; ++i) {
      const Param& p = sig.params[i];
      // Given parameters must accept a position and the rest must be optional. With three
      // parameters and two arguments, the first two may not be keyword-only and the third may not
      // be required.
      bound = i < given ? !p.keyword_only : !p.required;
    }
    if (bound) {
      // Slots past `given` keep the null they were initialised with, which means not given.
      for (size_t i = 0; i < given; ++i) out.values_[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
      return out;
    }
  }

  std::vector<std::string_view> names;
  std::vector<PyObject*> values;
  if (kwargs) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // `names` and `values` grow together, so the index that the matching reports for a keyword
    // also finds its value.
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!PyUnicode_Check(key)) return fail(ExcKind::TypeError, keywords_must_be_strings_message(sig.qualname));
      Py_ssize_t size = 0;
      const char* text = utf8_of(key, &size);  // cached by the key, which the dict keeps alive
      if (!text) return raised();
      names.emplace_back(text, static_cast<size_t>(size));
      values.push_back(value);
    }
  }

  auto bound = bind_arguments(sig, static_cast<size_t>(positional), names);
  if (!bound) return fail(ExcKind::TypeError, std::move(bound.error()));
  // Slots are in parameter order, and each says whether its value comes from the tuple, the
  // keywords or nowhere.
  for (size_t i = 0; i < bound->count; ++i) {
    const ArgSource& src = bound->slots[i];
    switch (src.from) {
      case ArgSource::From::Absent: out.values_[i] = nullptr; break;
      case ArgSource::From::Positional: out.values_[i] = PyTuple_GetItem(args, src.index); break;
      case ArgSource::From::Keyword: out.values_[i] = values[src.index]; break;
    }
  }
  return out;
}

void add_processing_note(std::string_view param) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // The exception is taken out first because Python code should not be called while one is
  // pending. Fetching hands over three references, which PyErr_Restore takes back at the end.
  PyErr_Fetch(&type, &value, &traceback);
  if (!type) return;
  // A fetched value may still be a bare message or null; normalising makes it an exception
  // instance, on which add_note can be called.
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value) {
    std::string note = while_processing_note(param);
    PyObject* r = PyObject_CallMethod(value, "add_note", "s#", note.data(), static_cast<Py_ssize_t>(note.size()));
    if (r) {
      Py_DECREF(r);
    } else {
      // Drops the failure of add_note so that the original exception is the one restored.
      PyErr_Clear();
    }
  }
  PyErr_Restore(type, value, traceback);
}

void raise_not_instance(PyObject* value, std::string_view expected) {
  std::string text = value == Py_None ? none_not_instance_message(expected)
                                      : not_instance_message(type_name_of(value), expected);
  PyErr_SetString(PyExc_TypeError, text.c_str());
}

Outcome<std::string_view> arg_str_view(PyObject* value, std::string_view param) {
  if (!PyUnicode_Check(value)) {
    raise_not_instance(value, "str");
    return with_note<std::string_view>(param);
  }
  Py_ssize_t size = 0;
  const char* text = utf8_of(value, &size);
  // A str with lone surrogates has no UTF-8 form, so it fails here although it passed the type
  // check.
  if (!text) return with_note<std::string_view>(param);
  return std::string_view(text, static_cast<size_t>(size));
}

Outcome<std::string> arg_str(PyObject* value, std::string_view param) {
  auto view = arg_str_view(value, param);
  // The view reader has already added the note, so the error moves on unchanged; adding one here
  // would repeat it.
  if (!view) return Err<CallError>{std::move(view.error())};
  return std::string(*view);
}

Outcome<BytesArg> arg_bytes(PyObject* value, std::string_view param) {
  if (!PyBytes_Check(value)) {
    raise_not_instance(value, "bytes");
    return with_note<BytesArg>(param);
  }
  BytesArg out;
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(value, &data, &size) < 0) return with_note<BytesArg>(param);
  out.owner = PyRef::borrow(value);
  out.data = data;
  out.size = static_cast<size_t>(size);
  return out;
}

Outcome<PyObject*> arg_optional_dict(PyObject* value, std::string_view param) {
  // Tested before the type check, so an argument left out and an explicit None mean the same.
  if (!value || value == Py_None) return static_cast<PyObject*>(nullptr);
  if (!PyDict_Check(value)) {
    raise_not_instance(value, "dict");
    return with_note<PyObject*>(param);
  }
  return value;
}

namespace {

// An int or an object with __index__, as an unsigned 64-bit value; Python's own errors. With
// `param`, a value out of range raises OverflowError naming the argument.
bool index_as_u64(PyObject* value, uint64_t* out, std::string_view param = {}) {
  // PyNumber_Index accepts ints and objects with __index__ but refuses floats, so 3.0 is a
  // TypeError and not silently 3.
  PyRef index = PyRef::steal(PyNumber_Index(value));
  if (!index) return false;
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  // The error value equals the valid maximum 18446744073709551615, so only the error indicator
  // tells them apart.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    if (!param.empty() && clear_overflow()) (void)out_of_range<Unit>(index.get(), param, kU64Range);
    return false;
  }
  *out = v;
  return true;
}

}  // namespace

Outcome<uint64_t> arg_u64(PyObject* value, std::string_view param) {
  uint64_t v = 0;
  if (!index_as_u64(value, &v, param)) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) return raised();  // noted already
    return with_note<uint64_t>(param);
  }
  return v;
}

Outcome<std::optional<uint64_t>> arg_optional_u64(PyObject* value, std::string_view param) {
  if (!value || value == Py_None) return std::optional<uint64_t>{};
  auto v = arg_u64(value, param);
  if (!v) return Err<CallError>{std::move(v.error())};
  return std::optional<uint64_t>{*v};
}

Outcome<uint32_t> arg_u32(PyObject* value, std::string_view param) {
  PyRef index = PyRef::steal(PyNumber_Index(value));
  if (!index) return with_note<uint32_t>(param);
  int overflow = 0;
  // An int beyond 64 bits sets `overflow` and returns -1 without an exception. It therefore passes
  // the error check and, like a plain -1, fails the range test below.
  long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (v == -1 && PyErr_Occurred()) return with_note<uint32_t>(param);
  if (overflow != 0 || v < 0 || v > static_cast<long long>(std::numeric_limits<uint32_t>::max())) {
    return out_of_range<uint32_t>(index.get(), param, kU32Range);
  }
  return static_cast<uint32_t>(v);
}

Outcome<int64_t> arg_i64(PyObject* value, std::string_view param) {
  PyRef index = PyRef::steal(PyNumber_Index(value));
  if (!index) return with_note<int64_t>(param);
  long long v = PyLong_AsLongLong(index.get());
  if (v == -1 && PyErr_Occurred()) {
    // Python's OverflowError must be cleared before the new message is built, since that calls str
    // on the int.
    if (clear_overflow()) return out_of_range<int64_t>(index.get(), param, kI64Range);
    return with_note<int64_t>(param);
  }
  return static_cast<int64_t>(v);
}

Outcome<double> arg_f64(PyObject* value, std::string_view param) {
  double v = PyFloat_AsDouble(value);
  // -1.0 is also a valid result, hence the second test. An int too large for a double fails here
  // with Python's own OverflowError plus the note.
  if (v == -1.0 && PyErr_Occurred()) return with_note<double>(param);
  return v;
}

Outcome<bool> arg_bool(PyObject* value, std::string_view param) {
  // Truthiness is not consulted: 0, 1 and None are refused.
  if (!PyBool_Check(value)) {
    raise_not_instance(value, "bool");
    return with_note<bool>(param);
  }
  return value == Py_True;
}

Outcome<std::string> arg_path(PyObject* value, std::string_view param) {
  PyRef path = PyRef::steal(PyOS_FSPath(value));
  if (!path) return with_note<std::string>(param);
  // PyOS_FSPath also lets bytes through, so a bytes path is refused here with a TypeError.
  if (!PyUnicode_Check(path.get())) {
    raise_not_instance(path.get(), "str");
    return with_note<std::string>(param);
  }
  PyRef encoded = PyRef::steal(PyUnicode_EncodeFSDefault(path.get()));
  if (!encoded) return with_note<std::string>(param);
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(encoded.get(), &data, &size) < 0) return with_note<std::string>(param);
  // Copies the bytes out, because `encoded` releases its object on return.
  return std::string(data, static_cast<size_t>(size));
}

Outcome<Unit> dict_for_each_item(PyObject* dict, const std::function<Outcome<Unit>(PyObject*, PyObject*)>& fn) {
  // Walk the dict's own items view (not an override of a subclass's items()), so that a change
  // made while a value converts is caught by the iterator.
  PyRef items_method = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyDict_Type), "items"));
  if (!items_method) return raised();
  PyRef view = PyRef::steal(PyObject_CallFunctionObjArgs(items_method.get(), dict, nullptr));
  if (!view) return raised();
  PyRef iter = PyRef::steal(PyObject_GetIter(view.get()));
  if (!iter) return raised();
  while (true) {
    PyRef item = PyRef::steal(PyIter_Next(iter.get()));
    // PyIter_Next returns null both at the end and on failure; only a pending exception marks the
    // failure.
    if (!item) {
      if (!PyErr_Occurred()) break;
      if (!PyErr_ExceptionMatches(PyExc_RuntimeError)) return raised();
      // "dictionary changed size during iteration" and its kin: the walk cannot go on.
      PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
      PyErr_Fetch(&type, &value, &traceback);
      PyErr_NormalizeException(&type, &value, &traceback);
      // The fetched references get owners before str runs, so they are released on each way out,
      // including a panic that unwinds.
      PyRef t = PyRef::steal(type), v = PyRef::steal(value), tb = PyRef::steal(traceback);
      PyRef text = PyRef::steal(v ? PyObject_Str(v.get()) : nullptr);
      Py_ssize_t size = 0;
      const char* utf8 = text ? utf8_of(text.get(), &size) : nullptr;
      if (!utf8) {
        PyErr_Clear();
        panic("dictionary changed during iteration");
      }
      panic(std::string(utf8, static_cast<size_t>(size)));
    }
    // Both are borrowed from `item`, which holds them for the whole call of `fn` even if that code
    // removes the entry from the dict.
    PyObject* key = PyTuple_GetItem(item.get(), 0);
    PyObject* value = PyTuple_GetItem(item.get(), 1);
    if (!key || !value) return raised();
    auto done = fn(key, value);
    if (!done) return Err<CallError>{std::move(done.error())};
  }
  return Unit{};
}

Outcome<LimitsArg> read_limits(PyObject* dict) {
  LimitsArg limits;
  // Without a dict the limits are returned as default-constructed.
  if (!dict) return limits;
  auto walked = dict_for_each_item(dict, [&](PyObject* key, PyObject* value) -> Outcome<Unit> {
    Py_ssize_t size = 0;
    const char* name = PyUnicode_Check(key) ? utf8_of(key, &size) : nullptr;
    if (!name) {
      // Covers both a key that is not a str and one without a UTF-8 form; any encoding error gives
      // way to the TypeError.
      PyErr_Clear();
      return fail(ExcKind::TypeError, kLimitNamesMustBeStrings);
    }
    std::string key_text(name, static_cast<size_t>(size));  // the value's code may drop the key
    uint64_t v = 0;
    // The value is converted before the name is looked up, so a bad value under an unknown name
    // reports the value's error. No parameter name is passed, which keeps Python's own overflow
    // message.
    if (!index_as_u64(value, &v)) return raised();
    auto index = parse_limit_index(key_text);
    if (!index) return fail(ExcKind::ValueError, kUnknownParseLimitPrefix + key_text);
    limits.values[*index] = v;
    return Unit{};
  });
  if (!walked) return Err<CallError>{std::move(walked.error())};
  return limits;
}

}  // namespace qp::python
