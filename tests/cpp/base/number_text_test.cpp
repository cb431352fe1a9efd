/*
 * Fixes the exact text that the number formatters produce, for doubles in three styles, for 32-bit
 * floats and for integers. The tables sit on both sides of the points where a style changes to an
 * exponent, and a last test reads texts back to show that no precision is lost.
 */
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qp {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumberText, FormatsEachFloatStyle) {
  struct Case {
    double v;
    const char* model;  // f64_model_text
    const char* short_; // f64_short_text
    const char* plain;  // f64_plain_text
  } cases[] = {
      {1.0, "1.0", "1.0", "1"},
      {-0.0, "-0.0", "-0.0", "-0"},
      {0.0, "0.0", "0.0", "0"},
      {250.0, "250.0", "250.0", "250"},
      {12.5, "12.5", "12.5", "12.5"},
      {0.00001, "0.00001", "0.00001", "0.00001"},
      {1e-6, "1e-6", "1e-6", "0.000001"},
      {1.5e-7, "1.5e-7", "1.5e-7", "0.00000015"},
      {1e15, "1000000000000000.0", "1000000000000000.0", "1000000000000000"},
      {1234567890123456.0, "1234567890123456.0", "1234567890123456.0", "1234567890123456"},
      {1e16, "1e+16", "1e16", "10000000000000000"},
      {1.5e16, "1.5e+16", "1.5e16", "15000000000000000"},
      {2.5e20, "2.5e+20", "2.5e20", "250000000000000000000"},
      {-1.2345e20, "-1.2345e+20", "-1.2345e20", "-123450000000000000000"},
      {0.1, "0.1", "0.1", "0.1"},
      {5e-324, "5e-324", "5e-324", nullptr},
      {1.7976931348623157e308, "1.7976931348623157e+308", "1.7976931348623157e308", nullptr},
      {kNaN, "null", "NaN", "NaN"},
      {kInf, "null", "inf", "inf"},
      {-kInf, "null", "-inf", "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(f64_model_text(c.v), c.model);
    EXPECT_EQ(f64_short_text(c.v), c.short_);
    // A null entry skips the plain style for the two extreme values, whose text would run to
    // hundreds of characters; the next test checks such lengths instead.
    if (c.plain) {
      EXPECT_EQ(f64_plain_text(c.v), c.plain);
    }
  }
}

TEST(NumberText, PlainTextNeverUsesAnExponent) {
  const std::string big = f64_plain_text(1e308);
  // A 1 followed by 308 zeros.
  EXPECT_EQ(big.size(), 309u);
  EXPECT_EQ(big.substr(0, 2), "10");
  const std::string tiny = f64_plain_text(5e-324);
  EXPECT_EQ(tiny.substr(0, 4), "0.00");
  EXPECT_EQ(tiny.back(), '5');
  // "0." takes two characters, then come 323 zeros and the digit 5 in decimal place 324.
  EXPECT_EQ(tiny.size(), 2u + 323u + 1u);
}

// The limits differ from those for doubles: 1e-6 is still written out and 1e-7 is not, while at
// the large end the exponent starts at 1e13 instead of 1e16.
TEST(NumberText, Formats32BitDisplayFloats) {
  struct Case {
    float v;
    const char* text;
  } cases[] = {
      {1.0f, "1.0"},       {96.0f, "96.0"},      {0.5f, "0.5"},
      {-0.0f, "-0.0"},     {1e-6f, "0.000001"},  {1e-7f, "1e-7"},
      {1.5e-7f, "1.5e-7"}, {1e13f, "1e+13"},     {1234567.0f, "1234567.0"},
      {0.1f, "0.1"},       {1e12f, "1000000000000.0"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(f32_display_text(c.v), c.text) << c.text;
}

TEST(NumberText, FormatsIntegers) {
  EXPECT_EQ(u64_text(0), "0");
  EXPECT_EQ(u64_text(4294967295u), "4294967295");
  EXPECT_EQ(u64_text(18446744073709551615u), "18446744073709551615");
  EXPECT_EQ(i64_text(-1), "-1");
  // The magnitude of this value is one more than int64_t can hold, so it cannot be formatted by
  // negating it as a signed number.
  EXPECT_EQ(i64_text(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

TEST(NumberText, ShortestDigitsReadBack) {
  // Values whose shortest form needs all 17 digits still read back exactly.
  for (double v : {0.1 + 0.2, 1.0 / 3.0, 123456.789e-30, 9007199254740993.0}) {
    // Compared exactly, without a tolerance, as the text must lead back to the same double. The
    // literal 9007199254740993.0 is 2^53 + 1, which no double holds, so v is already the rounded
    // neighbour.
    EXPECT_EQ(std::stod(f64_model_text(v)), v);
    EXPECT_EQ(std::stod(f64_short_text(v)), v);
  }
}

}  // namespace
}  // namespace qp
