/*
 * Checks how single values, maps, optionals and buffered values are read from text, mainly at the
 * edges where a type stops accepting a number. Each refusal is compared with its full message, in
 * which "invalid type" means the wrong kind of value and "invalid value" an integer that does not
 * fit. Some results are written out again to show which order, value or number kind was kept.
 */
#include "json/types.h"

#include <gtest/gtest.h>

#include <cmath>

#include "json/json.h"
#include "json_test_util.h"

namespace qp::json {
namespace {

using test::read_error;

// Each number sits at a limit: 128 is one above i8, -2147483649 one below i32, and
// 9223372036854775808 one above i64 but still within u64. 2.0 is refused by every integer type
// although it is whole, because the notation makes it a floating point number.
TEST(JsonTypes, BoundsIntegersByWidthAndSign) {
  struct Case {
    std::string text;
    std::string i8, u8, i32, u32, i64, u64;
  } cases[] = {
      {"127", "ok", "ok", "ok", "ok", "ok", "ok"},
      {"128", "invalid value: integer `128`, expected i8 at line 1 column 3", "ok", "ok", "ok", "ok", "ok"},
      {"-1", "ok", "invalid value: integer `-1`, expected u8 at line 1 column 2", "ok",
       "invalid value: integer `-1`, expected u32 at line 1 column 2", "ok",
       "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"-2147483649", "invalid value: integer `-2147483649`, expected i8 at line 1 column 11",
       "invalid value: integer `-2147483649`, expected u8 at line 1 column 11",
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 11",
       "invalid value: integer `-2147483649`, expected u32 at line 1 column 11", "ok",
       "invalid value: integer `-2147483649`, expected u64 at line 1 column 11"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i8 at line 1 column 19",
       "invalid value: integer `9223372036854775808`, expected u8 at line 1 column 19",
       "invalid value: integer `9223372036854775808`, expected i32 at line 1 column 19",
       "invalid value: integer `9223372036854775808`, expected u32 at line 1 column 19",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19", "ok"},
      {"2.0", "invalid type: floating point `2.0`, expected i8 at line 1 column 3",
       "invalid type: floating point `2.0`, expected u8 at line 1 column 3",
       "invalid type: floating point `2.0`, expected i32 at line 1 column 3",
       "invalid type: floating point `2.0`, expected u32 at line 1 column 3",
       "invalid type: floating point `2.0`, expected i64 at line 1 column 3",
       "invalid type: floating point `2.0`, expected u64 at line 1 column 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_error<int8_t>(c.text), c.i8);
    EXPECT_EQ(read_error<uint8_t>(c.text), c.u8);
    EXPECT_EQ(read_error<int32_t>(c.text), c.i32);
    EXPECT_EQ(read_error<uint32_t>(c.text), c.u32);
    EXPECT_EQ(read_error<int64_t>(c.text), c.i64);
    EXPECT_EQ(read_error<uint64_t>(c.text), c.u64);
  }
  EXPECT_EQ(read_error<uint32_t>("\"5\""), "invalid type: string \"5\", expected u32 at line 1 column 3");
  // Integers that only a double can hold: -0 reads as 0 for every width, beyond 64 bits is out
  // of range as an integer; a float member keeps the sign of -0.
  EXPECT_EQ(from_stored_json<uint32_t>("-0").value(), 0u);
  EXPECT_EQ(from_stored_json<int64_t>("-0").value(), 0);
  // The sign bit is tested because -0.0 compares equal to 0.0.
  EXPECT_TRUE(std::signbit(from_stored_json<double>("-0").value()));
  EXPECT_EQ(read_error<uint64_t>("18446744073709551616"),
            "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20");
  EXPECT_EQ(read_error<int64_t>("-9223372036854775809"),
            "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 20");
  // The kind is checked before the range: a string member calls this an integer of the wrong type,
  // while u64 above calls the same digits an invalid value.
  EXPECT_EQ(read_error<std::string>("18446744073709551616"),
            "invalid type: integer `18446744073709551616`, expected a string at line 1 column 20");
  EXPECT_EQ(from_stored_json<double>("18446744073709551616").value(), 18446744073709551616.0);
  // The column of a wrong-kind bracket includes the bracket.
  EXPECT_EQ(read_error<double>("[1]"), "invalid type: sequence, expected f64 at line 1 column 1");
  EXPECT_EQ(read_error<double>(" \n {}"), "invalid type: map, expected f64 at line 2 column 2");
  EXPECT_EQ(from_stored_json<double>("-7").value(), -7.0);
}

TEST(JsonTypes, ReadsMapsKeepingFirstPositionAndLastValue) {
  // The second adj overwrites the value in slot 0 and adds no entry, leaving two entries with
  // 25000 first. Records refuse such a repeat instead.
  auto adj = from_stored_json<OrderedMap<double>>(R"({"adj":50000,"adj2":1.5,"adj":25000})");
  ASSERT_TRUE(adj.ok()) << adj.error().text();
  ASSERT_EQ(adj->entries.size(), 2u);
  EXPECT_EQ(adj->entries[0].first, "adj");
  EXPECT_EQ(adj->entries[0].second, 25000.0);
  EXPECT_EQ(serialize_view(*adj), R"({"adj":25000.0,"adj2":1.5})");
  EXPECT_EQ(read_error<OrderedMap<double>>("[]"), "invalid type: sequence, expected a map at line 1 column 1");
  EXPECT_EQ(read_error<OrderedMap<double>>(R"({"a":"x"})"),
            "invalid type: string \"x\", expected f64 at line 1 column 8");

  // std::map orders by key, so a moves ahead of b; the repeated b still ends with its last value,
  // 3.
  auto sorted = from_stored_json<std::map<std::string, int>>(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(sorted.ok());
  EXPECT_EQ(serialize_view(*sorted), R"({"a":2,"b":3})");
}

TEST(JsonTypes, ReadsOptionalsAndBufferedValues) {
  EXPECT_FALSE(from_stored_json<std::optional<std::string>>(" null ").value().has_value());
  EXPECT_EQ(from_stored_json<std::optional<std::string>>("\"x\"").value(), "x");
  // A literal cut short by the end of the text counts as ended input, not as a wrong type.
  EXPECT_EQ(read_error<std::optional<std::string>>("nul"), "EOF while parsing a value at line 1 column 3");
  EXPECT_EQ(read_error<std::vector<bool>>("[true,1]"), "invalid type: integer `1`, expected a boolean at line 1 column 7");
  // A buffered value keeps integers apart from floats: 1 comes back as 1, where a double would be
  // written as 1.0.
  auto any = from_stored_json<JsonValue>(R"({"k":[1,-2,3.5]})");
  ASSERT_TRUE(any.ok());
  EXPECT_EQ(serialize_view(*any), R"({"k":[1,-2,3.5]})");
}

}  // namespace
}  // namespace qp::json
