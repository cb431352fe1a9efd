// Argument conversion: binds a call's positional tuple and keyword dict to a parameter list
// (python/core/arg_binding.h gives the texts) and converts each value. A failed conversion keeps
// its exception's type and message and gains the note "while processing '<name>'".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "python/core/arg_binding.h"
#include "python/core/limits_arg.h"
#include "python/entry.h"

namespace qp::python {

class CallArgs {
 public:
  // Matches `args` (a tuple) and `kwargs` (a dict or null) to `sig`.
  static Outcome<CallArgs> bind(const Signature& sig, PyObject* args, PyObject* kwargs);

  // The value of parameter `i` (borrowed), or null when it was not given.
  PyObject* get(size_t i) const { return values_[i]; }
  // Parameter `i`'s name, for the note of a failed conversion.
  std::string_view name(size_t i) const { return sig_->params[i].name; }

 private:
  const Signature* sig_ = nullptr;
  std::array<PyObject*, kMaxParams> values_{};
};

// A bytes argument, read in place; the reference keeps the object alive while the buffer is
// used, also with the interpreter lock released.
struct BytesArg {
  PyRef owner;
  const char* data = nullptr;
  size_t size = 0;
};

// Adds the note "while processing '<param>'" to the current exception; a failure of the note
// itself is ignored.
void add_processing_note(std::string_view param);

// Sets TypeError "'<type>' object is not an instance of '<expected>'" for `value`.
void raise_not_instance(PyObject* value, std::string_view expected);

// Converters. Each names `param` in the note of its failure.
Outcome<std::string> arg_str(PyObject* value, std::string_view param);
// The same as a view of the str's own UTF-8 text, valid while the str lives (an argument of the
// call being bound, for the call).
Outcome<std::string_view> arg_str_view(PyObject* value, std::string_view param);
Outcome<BytesArg> arg_bytes(PyObject* value, std::string_view param);
// A dict (or subclass); absent or None gives null. Returns a borrowed reference.
Outcome<PyObject*> arg_optional_dict(PyObject* value, std::string_view param);
// An int or an object with __index__, in 0..=2^64-1; absent or None gives nothing.
Outcome<std::optional<uint64_t>> arg_optional_u64(PyObject* value, std::string_view param);
Outcome<uint64_t> arg_u64(PyObject* value, std::string_view param);
// An int in 0..=4294967295. Ints outside the range of these integer readers fail with OverflowError
// "{param} must be an integer from {low} to {high}, not {value}".
Outcome<uint32_t> arg_u32(PyObject* value, std::string_view param);
Outcome<int64_t> arg_i64(PyObject* value, std::string_view param);
Outcome<double> arg_f64(PyObject* value, std::string_view param);
// Exactly a Python bool.
Outcome<bool> arg_bool(PyObject* value, std::string_view param);
// Any object whose os.fspath is a str; the path in the file-system encoding.
Outcome<std::string> arg_path(PyObject* value, std::string_view param);

// Calls `fn(key, value)` for each item of a dict through the dict type's own items view, so a
// subclass cannot override the walk; a dict that changes during the walk is a panic carrying
// Python's text for it. Stops at the first failure of `fn`.
Outcome<Unit> dict_for_each_item(PyObject* dict, const std::function<Outcome<Unit>(PyObject*, PyObject*)>& fn);

// Reads the `limits` dict of the deck openers: every key a str naming one of the limits, every
// value an unsigned 64-bit integer. A dict that changes while it is read is a panic, with
// Python's own text for it.
Outcome<LimitsArg> read_limits(PyObject* dict);

}  // namespace qp::python
