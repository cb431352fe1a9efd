// Matching a call's positional and keyword arguments against a parameter list, and the texts of
// the argument errors. The wording follows CPython's own for functions written in Python, so a
// call on the module reads like a call on any Python function:
//   "Presentation.open() takes 1 positional argument but 2 were given"
//   "Presentation.open() got an unexpected keyword argument 'x'"
//   "f() missing 2 required positional arguments: 'a' and 'b'"
// The Python side (python/args.h) feeds in the counts and keyword names and raises the text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qp::python {

// One parameter. Positional-or-keyword parameters come first, keyword-only ones after them;
// among the positional ones, those with defaults come last.
struct Param {
  std::string_view name;
  bool keyword_only = false;
  bool required = true;
};

inline constexpr Param pos(std::string_view name) { return {name, false, true}; }
inline constexpr Param pos_opt(std::string_view name) { return {name, false, false}; }
inline constexpr Param kw(std::string_view name) { return {name, true, true}; }
inline constexpr Param kw_opt(std::string_view name) { return {name, true, false}; }

// The parameters of one callable and the name its messages use ("Presentation.open").
struct Signature {
  std::string_view qualname;
  std::span<const Param> params;
};

// Largest parameter list of any callable of the module.
inline constexpr size_t kMaxParams = 16;

// Where one parameter's value came from.
struct ArgSource {
  enum class From : uint8_t { Absent, Positional, Keyword };
  From from = From::Absent;
  uint32_t index = 0;  // into the positional arguments or the keyword names

  bool operator==(const ArgSource&) const = default;
};

struct BoundArgs {
  std::array<ArgSource, kMaxParams> slots{};
  size_t count = 0;
};

// Binds `positional` arguments and the keywords named `keywords` (in call order) to `sig`.
// Checks run in CPython's order: keywords (unknown name, value given twice), then the number of
// positional arguments, then missing required positional and keyword-only arguments. Returns the
// TypeError text on failure.
Result<BoundArgs, std::string> bind_arguments(const Signature& sig, size_t positional,
                                              std::span<const std::string_view> keywords);

// "'int' object is not an instance of 'bytes'"
std::string not_instance_message(std::string_view actual_type, std::string_view expected_type);
// "'None' is not an instance of 'str'"
std::string none_not_instance_message(std::string_view expected_type);
// The note added to a failed conversion: "while processing 'data'".
std::string while_processing_note(std::string_view param);
// "Presentation.open() keywords must be strings"
std::string keywords_must_be_strings_message(std::string_view qualname);

}  // namespace qp::python
