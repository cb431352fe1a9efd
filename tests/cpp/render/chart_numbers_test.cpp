// Scales, ticks and number formats of chart geometry: exact doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/chart/chart_number_format.h"
#include "render/chart/chart_scale.h"

namespace qp::render::chart {
namespace {

// One plot group over owned series data.
struct Group {
  // The views built in the constructor refer to these lists, so the lists must not be resized or
  // reassigned once a Group exists.
  std::vector<std::vector<double>> values;
  std::vector<std::vector<double>> xs;
  std::vector<ChartSeriesView> views;
  ChartPlotGroupView group;
  // context.group is set to the address of the group member above, so a copied or moved Group
  // would still point into the object it came from. Each test therefore builds its Group in place
  // and uses it there.
  ChartPlotContext context;

  // The vectors are moved into the members first, because the views have to refer to data that
  // lives as long as the Group. x may hold fewer lists than v, or none; a series without one keeps
  // its default xValues.
  Group(std::vector<std::vector<double>> v, std::string_view grouping = "clustered",
        std::vector<std::vector<double>> x = {})
      : values(std::move(v)), xs(std::move(x)) {
    for (size_t i = 0; i < values.size(); ++i) {
      ChartSeriesView s;
      s.values = values[i];
      if (i < xs.size()) s.xValues = xs[i];
      views.push_back(s);
    }
    group.grouping = grouping;
    ChartBudget budget;
    context.series = chart_budget_series(views, budget);
    context.group = &group;
  }
};

TEST(ChartScale, ValueScalesOfTheWorkedExamples) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> values;
    const char* grouping;
    double min, max, step;
    bool percent;
  };
  // The ends lie on multiples of the step with room beyond the data: 12 is already a multiple of
  // 2, yet 3, 7, 12 end at 14. The top 1.2000000000000002 is the double product 6 * 0.2. When
  // stacked, positives and negatives add up apart, 3 + 4 = 7 upwards and -1 downwards, giving -2
  // to 8; the capitalised "Stacked" covers just the single values -1 to 4 and ends at 5.
  const Case cases[] = {
      {"all zeros", {{0, 0}}, "clustered", 0, 1.2000000000000002, 0.2, false},
      {"no series", {}, "clustered", 0, 1.2000000000000002, 0.2, false},
      {"3, 7, 12", {{3, 7, 12}}, "clustered", 0, 14, 2, false},
      {"-7 and 12", {{-7, 12}}, "clustered", -10, 15, 5, false},
      {"stacked", {{2, 3}, {-1, 4}}, "stacked", -2, 8, 1, false},
      {"percent stacked", {{1, 2}, {3, 4}}, "percentStacked", 0, 1.2000000000000002, 0.2, true},
      {"missing values count as 0", {{NAN, 5}}, "clustered", 0, 6, 1, false},
      {"grouping compared exactly", {{2, 3}, {-1, 4}}, "Stacked", -2, 5, 1, false},
  };
  for (const Case& c : cases) {
    Group g(c.values, c.grouping);
    const ChartAxisScale s = chart_value_scale(g.context);
    EXPECT_EQ(s.min, c.min) << c.name;
    EXPECT_EQ(s.max, c.max) << c.name;
    EXPECT_EQ(s.step, c.step) << c.name;
    EXPECT_EQ(s.percent, c.percent) << c.name;
    EXPECT_FALSE(s.logBase) << c.name;
  }
}

TEST(ChartScale, FixedEndsAreNeitherPaddedNorRounded) {
  Group g({{0, 100}});
  ChartAxisView axis;
  axis.kind = ChartAxisKind::Value;
  axis.min = 10;
  axis.max = 50;
  g.context.valueAxis = &axis;
  ChartAxisScale s = chart_value_scale(g.context);
  EXPECT_EQ(s.min, 10);
  EXPECT_EQ(s.max, 50);
  EXPECT_EQ(s.step, 10);
  // The context holds a pointer to axis, so this change reaches the next call. 7 does not divide
  // the range of 40 and is still used as the step.
  axis.majorUnit = 7;
  EXPECT_EQ(chart_value_scale(g.context).step, 7);
}

TEST(ChartScale, LogarithmicAxis) {
  Group g({{0, 500}});
  ChartAxisView axis;
  axis.kind = ChartAxisKind::Value;
  axis.logarithmicBase = 10;
  g.context.valueAxis = &axis;
  // Data starting at 0 keep the scale linear.
  EXPECT_FALSE(chart_value_scale(g.context).logBase);
  // The fixed minimum replaces the data's 0, so the whole range is positive and the base takes
  // effect. The top stays at 500 instead of growing to 1000, which makes 100 the last tick.
  axis.min = 1;
  const ChartAxisScale s = chart_value_scale(g.context);
  ASSERT_TRUE(s.logBase);
  EXPECT_EQ(s.min, 1);
  EXPECT_EQ(s.max, 500);
  EXPECT_EQ(chart_axis_ticks(s, false, 0), (std::vector<double>{1, 10, 100}));
  // Zero, negative numbers and NaN have no position on a logarithmic axis, so they land on its low
  // end. Reversal comes after that, which turns -3 into 1 below.
  EXPECT_EQ(chart_scale_fraction(s, 0), 0);
  EXPECT_EQ(chart_scale_fraction(s, NAN), 0);
  EXPECT_EQ(chart_scale_fraction(s, 500), 1);
  ChartAxisScale r = s;
  r.reversed = true;
  EXPECT_EQ(chart_scale_fraction(r, -3), 1);

  // A base just above 1 gives exponents beyond 2^53: the ticks end, falling back to linear ones.
  ChartAxisScale near_one;
  // This is the next double above 1, and its natural logarithm is about 2.2e-16. ln(1e300) is
  // about 691, so the exponents are near 3e18, where adding 1 no longer changes a double.
  near_one.logBase = 1.0000000000000002;
  near_one.min = 1e300;
  near_one.max = 1.5e300;
  near_one.step = 1e299;
  EXPECT_FALSE(chart_axis_ticks(near_one, false, 0).empty());
}

TEST(ChartScale, XValueScales) {
  Group g({{1, 1, 1, 1, 1}}, "clustered", {{1, 2, 3, 4, 5}});
  // 130 px for 6.5 intervals is 20 px each, so 400 px would have room for 20, but the expected
  // step of 0.5 cuts 1 to 5 into only 8.
  ChartAxisScale s = chart_x_value_scale(g.context, 400);
  EXPECT_EQ(s.min, 1);
  EXPECT_EQ(s.max, 5);
  EXPECT_EQ(s.step, 0.5);
  // 130 px gives N = 6.5, not rounded: raw 4 / 6.5 rounds up to the step 1.
  EXPECT_EQ(chart_x_value_scale(g.context, 130).step, 1);

  // A missing value drops its x as well, unlike on the value axis where it counts as 0. No point
  // is left, so x = 3 has no effect and the range is 0 to 1.
  Group none({{NAN}}, "clustered", {{3}});
  s = chart_x_value_scale(none.context, 300);
  EXPECT_EQ(s.min, 0);
  EXPECT_EQ(s.max, 1);
  EXPECT_EQ(s.step, 0.1);
  EXPECT_EQ(chart_axis_ticks(s, false, 0).size(), 11u);

  // One point gives a range of zero width, which is widened upwards by 1, from -3 to -2.
  Group single({{1}}, "clustered", {{-3}});
  s = chart_x_value_scale(single.context, 300);
  EXPECT_EQ(s.min, -3);
  EXPECT_EQ(s.max, -2);
}

TEST(ChartScale, TicksAreIndexTimesStepPlusMin) {
  ChartAxisScale s;
  s.min = 0;
  s.max = 1;
  s.step = 0.1;
  const std::vector<double> t = chart_axis_ticks(s, false, 0);
  ASSERT_EQ(t.size(), 11u);
  // 3 * 0.1 is 0.30000000000000004, where 3 / 10 would give 0.3. 10 * 0.1 is exactly 1, where
  // adding 0.1 ten times would end at 0.9999999999999999. Together the two checks rule out both
  // other formulas.
  EXPECT_EQ(t[3], 0.30000000000000004);
  EXPECT_EQ(t[10], 1.0);
  // A preferred step past the range, or one giving 64 intervals or more: quarter ticks.
  const std::vector<double> quarters{0, 0.25, 0.5, 0.75, 1};
  // The range is 1, so a step of 2 does not fit and 1/64 makes exactly 64 intervals, the first
  // refused count. 0.25 yields the same list by its own four intervals.
  EXPECT_EQ(chart_axis_ticks(s, true, 2), quarters);
  EXPECT_EQ(chart_axis_ticks(s, true, 1.0 / 64), quarters);
  EXPECT_EQ(chart_axis_ticks(s, true, 0.25), quarters);
}

TEST(ChartScale, FractionsClampAndReverse) {
  ChartAxisScale s;
  s.min = 0;
  s.max = 10;
  EXPECT_EQ(chart_scale_fraction(s, 5), 0.5);
  EXPECT_EQ(chart_scale_fraction(s, NAN), 0);
  EXPECT_EQ(chart_scale_fraction(s, 20), 1);
  s.reversed = true;
  // The clamp comes before the reversal: NaN becomes 0 and then 1, and 20 becomes 1 and then 0.
  EXPECT_EQ(chart_scale_fraction(s, NAN), 1);
  EXPECT_EQ(chart_scale_fraction(s, 20), 0);
}

TEST(ChartNumberFormat, FixedMatchesPythonFormat) {
  // Generated with Python: format(x, f".{n}f") for random doubles, exact ties and extremes.
  struct Case {
    double x;
    int n;
    const char* text;
  };
  // The rows are pasted in from the included file in the order of Case's members, so a change to
  // Case has to be matched there.
  const Case cases[] = {
#include "chart_fixed_vectors.inc"
  };
  for (const Case& c : cases) EXPECT_EQ(chart_fixed(c.x, c.n), c.text) << c.x << " " << c.n;
}

TEST(ChartNumberFormat, GeneralAndPercent) {
  // Ties go to the even digit: 150.5 gives 150, 101.5 gives 102 and 0.25 gives 0.2. The number of
  // decimals is chosen before rounding, so 99.96 keeps one and prints 100.0, while 2.005 and
  // -0.004 are near enough to a whole number to have none.
  const std::pair<double, const char*> general[] = {
      {3.14159, "3.1"}, {2.005, "2"}, {150.5, "150"}, {99.96, "100.0"}, {-0.004, "-0"},
      {100.5, "100"},   {101.5, "102"}, {0.5, "0.5"}, {0.25, "0.2"},
  };
  for (const auto& [v, t] : general) EXPECT_EQ(chart_format_general(v), t) << v;
  const std::pair<double, const char*> percent[] = {
      {0.256, "25.6%"}, {1, "100%"}, {0.12345, "12.3%"}, {0.0049999999, "0.5%"}};
  for (const auto& [v, t] : percent) EXPECT_EQ(chart_format_percent(v), t) << v;
}

TEST(ChartNumberFormat, Codes) {
  struct Case {
    double v;
    const char* code;
    const char* text;  // null: declined
  };
  // Codes round ties away from zero, so 2.5 gives 3. The results fit scaling before rounding:
  // 2.675 * 100 is exactly 267.5 in doubles and gives 2.68, while 1.005 * 100 is
  // 100.49999999999999 and gives 1.00. A final comma groups digits and does not divide by 1000,
  // decimals end at nine, a quoted percent sign still multiplies by 100, and a negative number
  // that rounds to zero loses its sign.
  const Case cases[] = {
      {1234.5, "#,##0.00", "1,234.50"},
      {1234.5, "$#,##0.00", "$1,234.50"},
      {-1234.5, "$#,##0.00;($#,##0.00)", "($1,234.50)"},
      {-1234.5, "#,##0.00", "-1,234.50"},
      {1234567.891, "#,##0", "1,234,568"},
      {0.256, "0.0%", "25.6%"},
      {0.1234, "0.00%", "12.34%"},
      {2.5, "0", "3"},
      {2.675, "0.00", "2.68"},
      {1.005, "0.00", "1.00"},
      {3.5, "0.0?", "3.5 "},
      {3.5, "00.00", "03.50"},
      {1234, "0,", "1,234"},
      {12, "0\" kg\"", "12 kg"},
      {12.5, "0.00_);(0.00)", "12.50"},
      {1234.5, "[Red]0.0", "1234.5"},
      {45, "[Color10]0", "45"},
      {1234.5, "[$\xE2\x82\xAC-407]#,##0.00", "\xE2\x82\xAC" "1,234.50"},
      {1234.5, "#,##0.00 [$\xE2\x82\xAC-407]", "1,234.50 \xE2\x82\xAC"},
      {0, "0;-0;\"-\"", "-"},
      {-3, "0;;", ""},
      {45, "[>100]0", nullptr},
      {45, "0E+00", nullptr},
      {45, "m/d/yyyy", nullptr},
      {1, "[$EUR]0", nullptr},
      // Sections, General and edges.
      {0, "0.0;(0.0)", "0.0"},
      {-5, "0;General", "-5"},
      {5, "GENERAL", "5"},
      {5, "[Red]General", nullptr},
      {0.2, "#", ""},
      {-0.2, "#", ""},
      {0.5, "#.##", ".5"},
      {5, "0.##", "5."},
      {7, "000", "007"},
      {-0.001, "0.00", "0.00"},
      {1.5, "0.000000000000", "1.500000000"},
      {0.5, "0\"%\"", "50%%"},
      {45, "[]0", nullptr},
      {45, "[Red0", nullptr},
      {45, "", nullptr},
      {NAN, "0", nullptr},
      {5, "\"n/a\"", "n/a"},
  };
  for (const Case& c : cases) {
    auto got = chart_format_number(c.code, c.v);
    // A null text expects no result at all, while "" expects a successful format that prints
    // nothing, as for -3 with the empty second section of "0;;".
    if (!c.text) {
      EXPECT_FALSE(got) << c.code << " gave " << got.value_or("");
    } else {
      ASSERT_TRUE(got) << c.code;
      EXPECT_EQ(*got, c.text) << c.code;
    }
  }
  // A declined code falls back to the default text, which the flag makes a percentage; without a
  // code the same default applies.
  EXPECT_EQ(chart_label_number_text("[>1]0", 0.5, true), "50%");
  EXPECT_EQ(chart_label_number_text(std::nullopt, 0.5, false), "0.5");
}

TEST(ChartNumberFormat, GeneralTickLabelsTakeTheDecimalsOfTheirGrid) {
  struct Case {
    std::vector<double> ticks;
    bool percent;
    int decimals;
    std::vector<std::string> labels;  // General, or percent when `percent`
  };
  // The decimals are the fewest that show the whole grid, and trailing zeros are then dropped, so
  // a grid of 0.05 prints 0.1 and not 0.10. Percent grids are counted after multiplying by 100:
  // 0.0025 is 0.25% and needs two. Floating-point noise neither adds decimals nor leaves a minus
  // sign, as -1e-17 shows.
  const Case cases[] = {
      {{0, 1, 2}, false, 0, {"0", "1", "2"}},
      {{0, 0.5, 1}, false, 1, {"0", "0.5", "1"}},
      {{0, 0.05, 0.1, 0.15000000000000002, 0.2}, false, 2, {"0", "0.05", "0.1", "0.15", "0.2"}},
      {{99.5, 100, 100.5}, false, 1, {"99.5", "100", "100.5"}},  // General alone prints 100 twice
      {{-0.1, -0.05000000000000001, -1e-17}, false, 2, {"-0.1", "-0.05", "0"}},
      {{0, 0.0025, 0.005}, true, 2, {"0%", "0.25%", "0.5%"}},
      {{0, 1.0 / 3, 2.0 / 3}, false, 9, {"0", "0.333333333", "0.666666667"}},  // capped
  };
  for (const Case& c : cases) {
    const int decimals = chart_tick_decimals(c.ticks, c.percent);
    EXPECT_EQ(decimals, c.decimals);
    for (size_t i = 0; i < c.ticks.size(); ++i) {
      EXPECT_EQ(chart_label_number_text(std::nullopt, c.ticks[i], c.percent, decimals), c.labels[i]);
      if (!c.percent) {
        // An explicit "General" has to give the same label as having no code.
        EXPECT_EQ(chart_label_number_text("General", c.ticks[i], false, decimals), c.labels[i]);
      }
    }
  }
  // A code that formats the value itself ignores the grid.
  EXPECT_EQ(chart_label_number_text("0.0", 0.05, false, 2), "0.1");
}

}  // namespace
}  // namespace qp::render::chart
