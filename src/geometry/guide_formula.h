// The DrawingML guide language: formulas such as "*/ ss 1 4" evaluated over named guide values,
// for the guides a file states (the presets drawn from guides translated by hand are in
// geometry/guide_presets.h).
//
// A guide value carries its dimension, the power of length it holds (0 for pure numbers and
// angles, 1 for lengths, 2 for areas, 0.5 for the square root of a length), so that a formula's
// result can be turned into a plain number: a fraction (value / 100000) when dimensionless, a
// multiple of the shape's shorter side (value / ss^dimension) otherwise. Angles are in 60000ths
// of a degree. Evaluation never fails loudly: a formula that cannot be evaluated gives none.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qp::geometry {

struct GuideValue {
  double value = 0;
  double dimension = 0;

  bool operator==(const GuideValue&) const = default;
};

// Guide variables by name, ordered by name.
using GuideVariables = std::map<std::string, GuideValue, std::less<>>;

// The built-in names of a box of width w and height h (EMU, both at least 1): w, h, ss, ls, hc,
// vc, l, t, r, b, wd2..wd32, hd2..hd8, ssd2..ssd32 (lengths) and cd2, cd4, cd8, 3cd4, 3cd8, 5cd8,
// 7cd8 (angles).
GuideVariables guide_builtin_variables(int64_t w, int64_t h);

// Operand tokens to guide values: a token that reads as a finite decimal number is that number
// (dimension 0), any other is looked up by exact name. None when a token is neither.
std::optional<std::vector<GuideValue>> guide_collect_operands(
    std::span<const std::string_view> tokens, const GuideVariables& variables);

// Applies one operator ("*/", "+-", "+/", "?:", "val", "abs", "at2", "cos", "sin", "tan", "max",
// "min", "mod", "pin", "cat2", "sat2", "sqrt") to its operands. None for an unknown operator, a
// wrong operand count, or a failed condition (division by zero, square root of a negative).
// The result may be infinite or NaN; callers check finiteness.
std::optional<GuideValue> guide_apply_operator(std::string_view op,
                                               std::span<const GuideValue> operands);

// A whole formula: split at runs of Unicode white space, the first token the operator, the rest
// operands.
std::optional<GuideValue> guide_evaluate_formula(std::string_view formula,
                                                 const GuideVariables& variables);

}  // namespace qp::geometry
