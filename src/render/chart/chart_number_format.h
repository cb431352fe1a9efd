// Number formats of chart labels: the number-oriented subset of spreadsheet format codes
// (sections, quoted and escaped literals, colour and currency tags, the placeholders 0, # and ?,
// the decimal point, thousands separators and percent), and the General and percent renderings
// that stand in when a code is declined.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qp::render::chart {

// x in positional notation with exactly n digits after the point, correctly rounded from the
// exact binary value with ties to even, "-" kept on negative values that round to zero.
std::string chart_fixed(double x, int n);

// The label of a value under a format code; none when the value is not finite, the code is
// empty or the chosen section uses anything outside the supported subset.
std::optional<std::string> chart_format_number(std::string_view code, double value);
std::string chart_format_general(double value);
// `value` as a fraction, 1.0 being 100%.
std::string chart_format_percent(double value);
// Tick labels: the code's text when it gives one, else percent or General.
std::string chart_label_number_text(std::optional<std::string_view> code, double value, bool percent);

}  // namespace qp::render::chart
