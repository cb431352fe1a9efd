/*
 * Checks the evaluator of guide formulas, which are an operator and its operands separated by
 * white space. Each value carries a dimension beside its number: 1 for a length, 2 for an area, 0
 * for a plain number or an angle. An operand is either a name found in the variable map, which
 * guide_builtin_variables fills from the box size, or a numeric literal. A formula that cannot be
 * evaluated gives no value.
 */
#include "geometry/guide_formula.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qp::geometry {
namespace {

TEST(GuideEval, BuiltInNames) {
  // The box is twice as wide as high, so the shorter side ss and the longer side ls differ: wd4 is
  // 2400000 / 4 = 600000 and ssd4 is 1200000 / 4 = 300000.
  GuideVariables v = guide_builtin_variables(2400000, 1200000);
  struct Case {
    const char* name;
    double value;
    // Angles have dimension 0 and count in 60000ths of a degree, so cd4, a quarter turn, is 90 *
    // 60000 = 5400000.
    double dimension;
  } cases[] = {
      {"w", 2400000, 1},    {"h", 1200000, 1},    {"ss", 1200000, 1},   {"ls", 2400000, 1},
      {"hc", 1200000, 1},   {"vc", 600000, 1},    {"l", 0, 1},          {"t", 0, 1},
      {"r", 2400000, 1},    {"b", 1200000, 1},    {"wd2", 1200000, 1},  {"wd3", 800000, 1},
      {"wd4", 600000, 1},   {"wd5", 480000, 1},   {"wd6", 400000, 1},   {"wd8", 300000, 1},
      {"wd10", 240000, 1},  {"wd12", 200000, 1},  {"wd32", 75000, 1},   {"hd2", 600000, 1},
      {"hd3", 400000, 1},   {"hd4", 300000, 1},   {"hd5", 240000, 1},   {"hd6", 200000, 1},
      {"hd8", 150000, 1},   {"ssd2", 600000, 1},  {"ssd4", 300000, 1},  {"ssd6", 200000, 1},
      {"ssd8", 150000, 1},  {"ssd16", 75000, 1},  {"ssd32", 37500, 1},  {"cd2", 10800000, 0},
      {"cd4", 5400000, 0},  {"cd8", 2700000, 0},  {"3cd4", 16200000, 0}, {"3cd8", 8100000, 0},
      {"5cd8", 13500000, 0}, {"7cd8", 18900000, 0},
  };
  // Equal sizes rule out built-in names beyond those in the table.
  EXPECT_EQ(v.size(), std::size(cases));
  for (const auto& c : cases) {
    auto it = v.find(c.name);
    ASSERT_NE(it, v.end()) << c.name;
    EXPECT_EQ(it->second, (GuideValue{c.value, c.dimension})) << c.name;
  }
  // Names that look built in but are not.
  for (const char* name : {"wd7", "hd10", "ssd3", "cd3", "cd16"}) EXPECT_EQ(v.count(name), 0u) << name;
}

TEST(GuideEval, Operators) {
  // Box 2000000 by 1000000: w and ss are lengths (dimension 1).
  GuideVariables v = guide_builtin_variables(2000000, 1000000);
  // With dimension 2 this shows that sqrt halves the dimension: 2 becomes 1 here, and 1 becomes
  // 0.5 for "sqrt w".
  v["area"] = {4, 2};
  struct Case {
    const char* formula;
    double value;
    double dimension;
  } cases[] = {
      {"*/ ss 1 4", 250000, 1},
      {"*/ w h 1", 2e12, 2},
      {"*/ w 1 ss", 2, 0},
      {"+- 50000 0 0", 50000, 0},
      {"+- 0 w 0", 2000000, 1},      // first non-zero dimension
      {"+- w ss h", 2000000, 1},
      {"+/ 10 w 4", 500002.5, 1},
      {"+/ w ss ss", 3, 0},           // (1) - 1
      {"?: 1 w 5", 2000000, 1},
      {"?: 0 w 5", 5, 0},
      {"?: -1 w 5", 5, 0},
      {"val w", 2000000, 1},
      {"abs -7", 7, 0},
      {"at2 1 1", 2700000, 0},
      {"at2 w 0", 0, 0},
      {"at2 -1 0", 10800000, 0},
      {"cos w 0", 2000000, 1},
      {"sin 100 5400000", 100, 0},
      {"tan 100 2700000", 100, 0},
      {"max 3 w", 2000000, 1},
      {"max w 3", 2000000, 1},
      {"max 4 4", 4, 0},
      {"min 3 w", 3, 0},
      {"mod 3 4 12", 13, 0},
      {"mod 0 w 0", 2000000, 1},
      {"pin 0 150000 100000", 100000, 0},
      {"pin 10 5 w", 10, 0},
      {"pin 0 50 w", 50, 0},
      {"cat2 w 1 0", 2000000, 1},
      {"sat2 w 0 1", 2000000, 1},
      {"sqrt area", 2, 1},
      {"sqrt w", std::sqrt(2000000.0), 0.5},
      {"val   5000 ", 5000, 0},
      {"\tval\n5000", 5000, 0},
      {"\xE3\x80\x80val\xC2\xA0" "5", 5, 0},  // ideographic and no-break spaces separate too
  };
  for (const auto& c : cases) {
    auto got = guide_evaluate_formula(c.formula, v);
    ASSERT_TRUE(got.has_value()) << c.formula;
    // The tolerance grows with the expected value but never falls below 1e-9, so rows that expect
    // 0 still have some room.
    EXPECT_NEAR(got->value, c.value, 1e-9 * std::max(1.0, std::fabs(c.value))) << c.formula;
    EXPECT_EQ(got->dimension, c.dimension) << c.formula;
  }
  // The cosine of 90 degrees in floating point is a tiny residue, not exactly zero.
  EXPECT_NEAR(guide_evaluate_formula("cos 100000 5400000", v)->value, 0, 1e-9);
}

TEST(GuideEval, SkippedFormulas) {
  GuideVariables v = guide_builtin_variables(2000000, 1000000);
  // The causes vary: a wrong number of operands, an unknown operator or name, a wrong case, a zero
  // divisor, the root of a negative number, and literals that are not finite or, like 1e400, too
  // large for a double.
  for (const char* f : {"", "   ", "val", "val 1 2", "foo 1", "*/ 1 2 0", "+/ 1 2 0", "sqrt -1",
                        "*/ 1 2", "at2 1", "pin 1 2", "val undefinedName", "val W", "VAL 1",
                        "val 1e400", "val inf", "val nan", "abs 1 2"})
    EXPECT_FALSE(guide_evaluate_formula(f, v).has_value()) << f;
  // Without a box no built-in names exist.
  EXPECT_FALSE(guide_evaluate_formula("*/ ss 1 4", GuideVariables{}).has_value());
  // A formula made of literals needs no variables.
  EXPECT_TRUE(guide_evaluate_formula("val 25000", GuideVariables{}).has_value());
}

TEST(GuideEval, CollectOperands) {
  GuideVariables v{{"a", {2, 1}}};
  std::string_view tokens[] = {"a", "-1.5e1", "+3"};
  auto got = guide_collect_operands(tokens, v);
  ASSERT_TRUE(got.has_value());
  // A named operand keeps its stored dimension, while literals get 0. Exponents and a leading plus
  // sign are accepted.
  EXPECT_EQ(*got, (std::vector<GuideValue>{{2, 1}, {-15, 0}, {3, 0}}));
  std::string_view bad[] = {"a", "b"};
  // One unknown name, "b", fails the whole list.
  EXPECT_FALSE(guide_collect_operands(bad, v).has_value());
}

}  // namespace
}  // namespace qp::geometry
