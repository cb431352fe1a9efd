/*
 * Pins down which texts the number readers accept and what they return at the limits of each type,
 * then how Unicode white space is trimmed and split. Refusal is an empty optional, so the tables
 * and checks tell a refused text from one that reads as zero.
 */
#include "base/number_readers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qp {
namespace {

TEST(NumberText, Floats) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"0", 0.0},         {"+1.5", 1.5},       {"-1.5", -1.5},      {"5.4e6", 5400000},
      {"1E3", 1000},      {".5", 0.5},         {"5.", 5},           {"1e-400", 0.0},
      {"", std::nullopt}, {"+", std::nullopt}, {"+-1", std::nullopt}, {"--1", std::nullopt},
      {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1e", std::nullopt}, {"0x10", std::nullopt},
      {"1,5", std::nullopt}, {"50%", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_f64(c.text), c.value) << c.text;
  // A number too large for a double is still well formed and reads as infinity; only
  // parse_finite_f64 below refuses it.
  EXPECT_TRUE(std::isinf(*parse_f64("1e400")));
  EXPECT_TRUE(std::isinf(*parse_f64("123456.7e305")));
  EXPECT_EQ(parse_f64("-0.00000000001e-399"), -0.0);
  EXPECT_EQ(parse_f64("1.5e-400"), 0.0);
  EXPECT_TRUE(std::isinf(*parse_f64("-inf")));
  EXPECT_TRUE(std::isnan(*parse_f64("nan")));
  EXPECT_FALSE(parse_finite_f64("1e400").has_value());
  EXPECT_FALSE(parse_finite_f64("inf").has_value());
  EXPECT_EQ(parse_finite_f64("-0"), -0.0);
}

TEST(NumberText, Integers) {
  EXPECT_EQ(parse_u32("+4294967295"), 4294967295u);
  EXPECT_FALSE(parse_u32("4294967296").has_value());
  // The unsigned reader takes a plus sign but no minus sign, even where the value would be zero.
  EXPECT_FALSE(parse_u32("-0").has_value());
  EXPECT_EQ(parse_i64("-9223372036854775808"), INT64_MIN);
  EXPECT_FALSE(parse_i64("9223372036854775808").has_value());
  EXPECT_EQ(parse_i32("-2147483648"), INT32_MIN);
  EXPECT_FALSE(parse_i32("2147483648").has_value());
  // Short numbers and long ones (past nine digits) read alike.
  EXPECT_EQ(parse_u32("999999999"), 999999999u);
  // Thirteen digits, yet the value fits: leading zeros must not count as overflow.
  EXPECT_EQ(parse_u32("0000000000012"), 12u);
  EXPECT_EQ(parse_i64("-914400"), -914400);
  EXPECT_EQ(parse_u64("18446744073709551615"), UINT64_MAX);
  EXPECT_FALSE(parse_u64("18446744073709551616").has_value());
  // The colon follows '9' in ASCII, so it catches a digit test with a loose upper bound. The bad
  // bytes sit in texts of nine characters as well as longer and shorter ones.
  for (const char* bad : {"", "+", "12a", "1 2", "9x9999999", "99999999:", "1234567890a"}) {
    EXPECT_FALSE(parse_u32(bad).has_value()) << bad;
    EXPECT_FALSE(parse_i64(bad).has_value()) << bad;
  }
}

TEST(NumberText, UnicodeSpace) {
  EXPECT_EQ(trim_unicode_space("\xC2\xA0 a b\xE3\x80\x80\t"), "a b");
  // The literal is split because a hexadecimal escape would otherwise swallow the letter a as
  // another digit.
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // zero-width space is no space
  EXPECT_EQ(trim_unicode_space("   "), "");
  // FF is not white space, so trimming stops at it on both sides and the inner spaces stay.
  EXPECT_EQ(trim_unicode_space("\xFF a \xFF"), "\xFF a \xFF");
  // The separators here are an em space (E2 80 83) and a space followed by next line (C2 85),
  // which together make one gap and no empty token.
  auto tokens = split_unicode_space("  */\xE2\x80\x83w \xC2\x85h\n");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0], "*/");
  EXPECT_EQ(tokens[1], "w");
  EXPECT_EQ(tokens[2], "h");
  EXPECT_TRUE(split_unicode_space("").empty());
}

}  // namespace
}  // namespace qp
