/*
 * Evaluates prefix formulas whose operands are numbers or named guides. guide_evaluate_formula
 * splits the text, has guide_collect_operands resolve the tokens after the first, and hands the
 * values to guide_apply_operator; a failure in either helper makes the whole formula none.
 * guide_builtin_variables supplies the names that depend on the box. Each value travels with its
 * dimension, and the operators compute both together.
 */
#include "geometry/guide_formula.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/number_readers.h"

namespace qp::geometry {

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// An angle in 60000ths of a degree, in radians.
double angle_radians(double a) { return (a / 60000.0) * (std::numbers::pi / 180.0); }

// The first of the dimensions that is not exactly 0, or 0 when all are.
double first_non_zero(std::initializer_list<double> dims) {
  for (double d : dims)
    if (d != 0.0) return d;
  return 0.0;
}

}  // namespace

GuideVariables guide_builtin_variables(int64_t w_emu, int64_t h_emu) {
  const double w = static_cast<double>(w_emu);
  const double h = static_cast<double>(h_emu);
  const double ss = std::min(w, h);
  const double ls = std::max(w, h);
  GuideVariables v;
  auto length = [&v](std::string name, double value) { v[std::move(name)] = {value, 1}; };
  auto angle = [&v](std::string name, double value) { v[std::move(name)] = {value, 0}; };
  length("w", w);
  length("h", h);
  length("ss", ss);
  length("ls", ls);
  length("hc", w / 2);
  length("vc", h / 2);
  length("l", 0);
  length("t", 0);
  length("r", w);
  length("b", h);
  // The divisor lists differ on purpose of lookup: wd12 exists but hd12 does not, and a formula
  // naming an absent one gives none.
  for (int n : {2, 3, 4, 5, 6, 8, 10, 12, 32}) length("wd" + std::to_string(n), w / n);
  for (int n : {2, 3, 4, 5, 6, 8}) length("hd" + std::to_string(n), h / n);
  for (int n : {2, 4, 6, 8, 16, 32}) length("ssd" + std::to_string(n), ss / n);
  angle("cd2", 10800000);
  angle("cd4", 5400000);
  angle("cd8", 2700000);
  angle("3cd4", 16200000);
  angle("3cd8", 8100000);
  angle("5cd8", 13500000);
  angle("7cd8", 18900000);
  return v;
}

std::optional<std::vector<GuideValue>> guide_collect_operands(
    std::span<const std::string_view> tokens, const GuideVariables& variables) {
  std::vector<GuideValue> out;
  out.reserve(tokens.size());
  for (std::string_view token : tokens) {
    if (auto number = parse_finite_f64(token)) {
      out.push_back({*number, 0});
      continue;
    }
    auto it = variables.find(token);
    if (it == variables.end()) return std::nullopt;
    out.push_back(it->second);
  }
  return out;
}

std::optional<GuideValue> guide_apply_operator(std::string_view op,
                                               std::span<const GuideValue> a) {
  const size_t n = a.size();
  // Name and operand count must both match, so a known operator with a wrong count falls through
  // every test to the final none.
  auto arity = [&](std::string_view name, size_t count) { return op == name && n == count; };

  if (arity("*/", 3)) {
    if (a[2].value == 0) return std::nullopt;
    return GuideValue{a[0].value * a[1].value / a[2].value,
                      a[0].dimension + a[1].dimension - a[2].dimension};
  }
  // A sum takes the dimension of its first dimensioned operand, so a bare number added to a length
  // counts as a length: "+- 0 w 100" has dimension 1.
  if (arity("+-", 3))
    return GuideValue{a[0].value + a[1].value - a[2].value,
                      first_non_zero({a[0].dimension, a[1].dimension, a[2].dimension})};
  if (arity("+/", 3)) {
    if (a[2].value == 0) return std::nullopt;
    return GuideValue{(a[0].value + a[1].value) / a[2].value,
                      first_non_zero({a[0].dimension, a[1].dimension}) - a[2].dimension};
  }
  // Zero, negative and NaN conditions all select the third operand. The chosen operand keeps its
  // own dimension.
  if (arity("?:", 3)) return a[0].value > 0 ? a[1] : a[2];
  if (arity("val", 1)) return a[0];
  if (arity("abs", 1)) return GuideValue{std::fabs(a[0].value), a[0].dimension};
  // The formula gives x before y, the reverse of std::atan2. "at2 1 1" is 45 degrees, or 2700000.
  if (arity("at2", 2))
    return GuideValue{std::atan2(a[1].value, a[0].value) * kDegreesPerRadian * 60000.0, 0};
  if (arity("cos", 2))
    return GuideValue{a[0].value * std::cos(angle_radians(a[1].value)), a[0].dimension};
  if (arity("sin", 2))
    return GuideValue{a[0].value * std::sin(angle_radians(a[1].value)), a[0].dimension};
  if (arity("tan", 2))
    return GuideValue{a[0].value * std::tan(angle_radians(a[1].value)), a[0].dimension};
  // On a tie the first operand wins, which matters when the two dimensions differ.
  if (arity("max", 2)) return a[0].value >= a[1].value ? a[0] : a[1];
  if (arity("min", 2)) return a[0].value <= a[1].value ? a[0] : a[1];
  // Not a remainder but the length of a three-component vector: "mod 3 4 0" gives 5.
  if (arity("mod", 3))
    return GuideValue{
        std::sqrt(a[0].value * a[0].value + a[1].value * a[1].value + a[2].value * a[2].value),
        first_non_zero({a[0].dimension, a[1].dimension, a[2].dimension})};
  // Operands are low, value, high. The low bound is tested first, and a clamped result carries the
  // dimension of the bound, not of the value.
  if (arity("pin", 3)) {
    if (a[1].value < a[0].value) return a[0];
    if (a[1].value > a[2].value) return a[2];
    return a[1];
  }
  // Scales the first operand by the cosine of the direction (second, third): "cat2 10 3 4" gives
  // 10 * 3 / 5 = 6, and sat2 with the same operands gives 8.
  if (arity("cat2", 3))
    return GuideValue{a[0].value * std::cos(std::atan2(a[2].value, a[1].value)), a[0].dimension};
  if (arity("sat2", 3))
    return GuideValue{a[0].value * std::sin(std::atan2(a[2].value, a[1].value)), a[0].dimension};
  if (arity("sqrt", 1)) {
    if (a[0].value < 0) return std::nullopt;
    // Halving the dimension turns an area (2) into a length (1).
    return GuideValue{std::sqrt(a[0].value), a[0].dimension / 2};
  }
  return std::nullopt;
}

std::optional<GuideValue> guide_evaluate_formula(std::string_view formula,
                                                 const GuideVariables& variables) {
  std::vector<std::string_view> tokens = split_unicode_space(formula);
  if (tokens.empty()) return std::nullopt;
  // All operands are resolved before the operator is looked at, so an unknown name in the branch
  // that "?:" would not select still fails the formula.
  auto operands =
      guide_collect_operands(std::span<const std::string_view>(tokens).subspan(1), variables);
  if (!operands) return std::nullopt;
  return guide_apply_operator(tokens.front(), *operands);
}

}  // namespace qp::geometry
