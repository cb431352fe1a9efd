// Number formats of chart labels: the number-oriented subset of spreadsheet format codes
// (sections, quoted and escaped literals, colour and currency tags, the placeholders 0, # and ?,
// the decimal point, thousands separators and percent), and the General and percent renderings
// that stand in when a code is declined.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qp::render::chart {

// x in positional notation with exactly n digits after the point, correctly rounded from the
// exact binary value with ties to even, "-" kept on negative values that round to zero.
std::string chart_fixed(double x, int n);

// The label of a value under a format code; none when the value is not finite, the code is
// empty or the chosen section uses anything outside the supported subset. A General section
// renders as chart_format_general with `general_decimals`.
std::optional<std::string> chart_format_number(std::string_view code, double value, int general_decimals = 0);
// The General rendering. With `decimals` of 1 or more (tick labels on a grid that needs them, at
// most 9), the value rounded to that many decimals with trailing zeros dropped instead.
std::string chart_format_general(double value, int decimals = 0);
// `value` as a fraction, 1.0 being 100%; `decimals` as for General, of the percent number.
std::string chart_format_percent(double value, int decimals = 0);
// The fewest decimals (at most 9) that show every tick exactly, as a percent when `percent`.
int chart_tick_decimals(std::span<const double> ticks, bool percent);
// Tick labels: the code's text when it gives one, else percent or General; `decimals` is the
// axis's chart_tick_decimals, which General renderings use so that no two labels repeat.
std::string chart_label_number_text(std::optional<std::string_view> code, double value, bool percent,
                                    int decimals = 0);

}  // namespace qp::render::chart
