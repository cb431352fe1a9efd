#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "json/json.h"

namespace qp::json {
namespace {

std::string escaped(std::string_view s) {
  std::string out;
  StringSink sink{&out};
  JsonWriter<StringSink> w(sink);
  w.string(s);
  return out;
}

TEST(JsonWriter, EscapesStrings) {
  struct Case {
    std::string_view text;
    const char* json;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"/ \x7F caf\xC3\xA9 \xE2\x82\xAC", "\"/ \x7F caf\xC3\xA9 \xE2\x82\xAC\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.text), c.json) << c.json;
}

TEST(JsonWriter, WritesNumbersInTheChosenNotation) {
  std::string out;
  StringSink sink{&out};
  JsonWriter<StringSink> w(sink);
  const double values[] = {1.0, -0.0, 250.0, 0.00001, 1e-6, 1e16, 1.5e-7, NAN, -INFINITY};
  for (double v : values) {
    w.optional_f64(v);
    w.raw(' ');
  }
  EXPECT_EQ(out, "1.0 -0.0 250.0 0.00001 1e-6 1e+16 1.5e-7 null null ");

  out.clear();
  JsonWriter<StringSink> short_exp(sink, NonFinite::Null, &write_f64_short);
  short_exp.f64(1e16);
  short_exp.raw(' ');
  short_exp.u64(4294967295u);
  short_exp.raw(' ');
  short_exp.i64(-9223372036854775807 - 1);
  EXPECT_EQ(out, "1e16 4294967295 -9223372036854775808");
}

TEST(BudgetWriter, CountsWritesAgainstTheBudget) {
  BudgetWriter b(10);
  EXPECT_TRUE(b.write_all(4).ok());
  EXPECT_TRUE(b.write_all(6).ok());
  EXPECT_EQ(b.remaining, 0u);
  auto refused = b.write_all(1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "over budget");
  EXPECT_EQ(refused.error().kind, IoError::Kind::OutOfMemory);
  EXPECT_EQ(b.remaining, 0u);
  EXPECT_TRUE(b.write_all(0).ok());

  BudgetWriter whole(5);
  EXPECT_FALSE(whole.write_all(6).ok());
  EXPECT_EQ(whole.remaining, 5u);  // a refused write takes nothing
  EXPECT_TRUE(whole.flush().ok());
}

TEST(BudgetWriter, MeasuresExactFitAndOneByteShort) {
  const std::vector<std::string> value = {"a\x01", "\"q\"", "caf\xC3\xA9"};
  const std::string text = serialize_view(value);
  ASSERT_EQ(text, "[\"a\\u0001\",\"\\\"q\\\"\",\"caf\xC3\xA9\"]");
  BudgetWriter exact(text.size());
  ASSERT_TRUE(serialize_budget(value, exact).ok());
  EXPECT_EQ(exact.remaining, 0u);
  BudgetWriter roomy(text.size() + 5);
  ASSERT_TRUE(serialize_budget(value, roomy).ok());
  EXPECT_EQ(roomy.remaining, 5u);
  BudgetWriter short_by_one(text.size() - 1);
  auto r = serialize_budget(value, short_by_one);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, JsonWriteError::Kind::OverBudget);
  EXPECT_EQ(r.error().message, "over budget");
  EXPECT_EQ(compact_length(value), text.size());
}

TEST(BudgetWriter, StopsAtTheFirstRefusedWrite) {
  // A long list measured against a small budget fails without walking the rest.
  const std::vector<int64_t> big(100000, -1234567);
  BudgetWriter b(64);
  EXPECT_FALSE(serialize_budget(big, b).ok());
  EXPECT_LE(b.remaining, 64u);
}

}  // namespace
}  // namespace qp::json
