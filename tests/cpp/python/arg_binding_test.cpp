/*
 * Checks the matching of call arguments to a signature, done from the number of positional
 * arguments and the keyword names alone, without their values. The constexpr signatures below are
 * shared by the tests. A bad call must give the exact error text; a good one gives a slot for each
 * parameter, saying where its value comes from. The last test covers message texts for argument
 * conversion.
 */
#include "python/core/arg_binding.h"

#include <gtest/gtest.h>

#include <vector>

namespace qp::python {
namespace {

constexpr Param kOpenParams[] = {pos("data"), kw_opt("limits")};
constexpr Signature kOpen{"Presentation.open", kOpenParams};
// Parameters made with kw or kw_opt can't be filled by position: this signature accepts one
// positional argument although it has three parameters.
constexpr Param kCollabParams[] = {pos("data"), kw_opt("client_id"), kw_opt("limits")};
constexpr Signature kCollab{"Presentation.open_collaborative", kCollabParams};
// f(a, b, c, *, x, y=0, z)
constexpr Param kFParams[] = {pos("a"), pos("b"), pos("c"), kw("x"), kw_opt("y"), kw("z")};
constexpr Signature kF{"f", kFParams};
// g(a, b=1)
constexpr Param kGParams[] = {pos("a"), pos_opt("b")};
constexpr Signature kG{"g", kGParams};
constexpr Param kHParams[] = {pos("a")};
constexpr Signature kH{"h", kHParams};
constexpr Signature kNone{"k", {}};

// Turns a successful binding into "ok", so a table row that should fail but doesn't shows up as a
// plain text mismatch.
std::string bind_error(const Signature& sig, size_t positional, std::vector<std::string_view> keywords) {
  auto r = bind_arguments(sig, positional, keywords);
  return r ? std::string("ok") : r.error();
}

// The texts are those CPython gives for Python functions of the same signatures.
TEST(ArgBinding, ReportsArityErrorsWithCPythonTexts) {
  // Rows with two faults fix the order of the checks. Keywords come first: h with 2 positional
  // arguments and 'q' reports 'q', and g with 4 and 'b' reports 'b', not the count. Missing
  // positional parameters come before missing keyword-only ones, so f with no arguments names a, b
  // and c but not x and z. Keyword-only arguments are mentioned in a "were given" text only if
  // some were passed.
  struct Case {
    const Signature* sig;
    size_t positional;
    std::vector<std::string_view> keywords;
    const char* text;
  } cases[] = {
      {&kOpen, 0, {}, "Presentation.open() missing 1 required positional argument: 'data'"},
      {&kOpen, 2, {}, "Presentation.open() takes 1 positional argument but 2 were given"},
      {&kOpen, 2, {"limits"},
       "Presentation.open() takes 1 positional argument but 2 positional arguments (and 1 keyword-only argument) "
       "were given"},
      {&kCollab, 3, {"limits", "client_id"},
       "Presentation.open_collaborative() takes 1 positional argument but 3 positional arguments (and 2 "
       "keyword-only arguments) were given"},
      {&kOpen, 1, {"x"}, "Presentation.open() got an unexpected keyword argument 'x'"},
      {&kOpen, 1, {"data"}, "Presentation.open() got multiple values for argument 'data'"},
      {&kOpen, 0, {"limits", "limits"}, "Presentation.open() got multiple values for argument 'limits'"},
      {&kF, 0, {}, "f() missing 3 required positional arguments: 'a', 'b', and 'c'"},
      {&kF, 1, {}, "f() missing 2 required positional arguments: 'b' and 'c'"},
      {&kF, 3, {}, "f() missing 2 required keyword-only arguments: 'x' and 'z'"},
      {&kF, 3, {"x"}, "f() missing 1 required keyword-only argument: 'z'"},
      {&kG, 3, {}, "g() takes from 1 to 2 positional arguments but 3 were given"},
      {&kG, 0, {}, "g() missing 1 required positional argument: 'a'"},
      {&kG, 4, {"b"}, "g() got multiple values for argument 'b'"},
      {&kH, 2, {}, "h() takes 1 positional argument but 2 were given"},
      {&kH, 2, {"a"}, "h() got multiple values for argument 'a'"},
      {&kH, 2, {"q"}, "h() got an unexpected keyword argument 'q'"},
      {&kH, 0, {"q"}, "h() got an unexpected keyword argument 'q'"},
      {&kNone, 1, {}, "k() takes 0 positional arguments but 1 was given"},
  };
  for (const auto& c : cases) EXPECT_EQ(bind_error(*c.sig, c.positional, c.keywords), c.text);
}

TEST(ArgBinding, RecordsWhereEachValueCameFrom) {
  using F = ArgSource::From;
  // The keywords are passed in the reverse of the parameter order to tell the two indexes apart.
  // Slots follow the signature, while a source index is the place in this list: x is slot 3 but
  // was passed last, so its source is keyword 2.
  std::vector<std::string_view> keywords = {"z", "y", "x"};
  auto r = bind_arguments(kF, 3, keywords);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->count, 6u);
  const ArgSource expected[] = {{F::Positional, 0}, {F::Positional, 1}, {F::Positional, 2},
                                {F::Keyword, 2},    {F::Keyword, 1},    {F::Keyword, 0}};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(r->slots[i], expected[i]) << i;

  // A parameter that may be given by position can also be given by keyword. The optional limits
  // parameter, not passed, is marked Absent with index 0 and raises no error.
  auto only_required = bind_arguments(kOpen, 0, std::vector<std::string_view>{"data"});
  ASSERT_TRUE(only_required);
  EXPECT_EQ(only_required->slots[0], (ArgSource{F::Keyword, 0}));
  EXPECT_EQ(only_required->slots[1], (ArgSource{F::Absent, 0}));
}

TEST(ArgBinding, FormatsConversionTexts) {
  EXPECT_EQ(not_instance_message("bytearray", "bytes"), "'bytearray' object is not an instance of 'bytes'");
  EXPECT_EQ(none_not_instance_message("str"), "'None' is not an instance of 'str'");
  EXPECT_EQ(while_processing_note("options"), "while processing 'options'");
  EXPECT_EQ(keywords_must_be_strings_message("f"), "f() keywords must be strings");
}

}  // namespace
}  // namespace qp::python
