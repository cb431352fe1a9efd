/*
 * Builds the range and step of the value axis and the x axis, then lists tick positions and maps
 * values to fractions of the axis. Both builders take the range from the data, let finite axis
 * limits override it, replace a range that is empty or not finite, decide on a logarithmic scale,
 * choose a step and round the free ends of a linear scale to whole steps. chart_axis_ticks and
 * chart_scale_fraction then work from the finished scale.
 */
#include "render/chart/chart_scale.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qp::render::chart {

namespace {

bool finite(const std::optional<double>& v) { return v && std::isfinite(*v); }

// Rounds the unfixed ends of a linear scale out to whole steps.
void round_ends(ChartAxisScale& s, bool min_fixed, bool max_fixed) {
  // The 1e-9 slack keeps an end that already lies on a step from moving a whole step: 0.3 / 0.1
  // comes out just under 3 and would floor to 2. An overflowing result leaves the end as it was.
  if (!min_fixed) {
    const double t = s.min / s.step;
    if (std::isfinite(t)) {
      const double t2 = std::floor(t + 1e-9) * s.step;
      if (std::isfinite(t2)) s.min = t2 == 0 ? 0.0 : t2;
    }
  }
  if (!max_fixed) {
    const double t = s.max / s.step;
    if (std::isfinite(t)) {
      const double t2 = std::ceil(t - 1e-9) * s.step;
      if (std::isfinite(t2)) s.max = t2 == 0 ? 0.0 : t2;
    }
  }
}

}  // namespace

double chart_pow10(int k) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (k >= 0 && k <= 22) return kExact[k];
  // A quotient of two exact values is correctly rounded.
  if (k < 0 && k >= -22) return 1.0 / kExact[-k];
  return std::pow(10.0, k);
}

ChartAxisScale chart_value_scale(const ChartPlotContext& c) {
  ChartAxisScale s;
  const std::string_view g = chart_grouping(c);
  double dmin = 0, dmax = 0;
  if (g == "percentStacked" || g == "stacked") {
    const uint64_t n = std::min(chart_category_count(c), kChartScanPoints);
    const bool percent = g == "percentStacked";
    for (uint64_t k = 0; k < n; ++k) {
      double abs = 0, neg = 0, pos = 0;
      for (const ChartPlottedSeries& ps : c.series) {
        const double v = chart_point_value(ps, k).value_or(0.0);
        abs += std::fabs(v);
        if (v < 0) {
          neg += v;
        } else {
          pos += v;
        }
      }
      if (percent) {
        if (abs > 0) {
          // The positive share is 1 plus the negative one: values 30 and -10 have the magnitude 40
          // and span -0.25 to 0.75.
          dmin = std::fmin(dmin, neg / abs);
          dmax = std::fmax(dmax, 1 + neg / abs);
        }
      } else {
        dmin = std::fmin(dmin, neg);
        dmax = std::fmax(dmax, pos);
      }
    }
    if (percent) {
      if (!(dmax > 0)) dmax = 1.0;
      s.percent = true;
    }
  } else {
    // The budget is shared, so once earlier series have used it up, later ones no longer widen the
    // range. Starting both ends at 0 keeps zero inside an automatic range.
    uint64_t budget = kChartScanPoints;
    for (const ChartPlottedSeries& ps : c.series) {
      const uint64_t k = std::min<uint64_t>(std::max(ps.view->values.size(), ps.view->points.size()), budget);
      budget -= k;
      for (uint64_t i = 0; i < k; ++i) {
        const double v = chart_point_value(ps, i).value_or(0.0);
        dmin = std::fmin(dmin, v);
        dmax = std::fmax(dmax, v);
      }
    }
  }

  std::optional<double> src_min, src_max;
  if (c.valueAxis) {
    src_min = c.valueAxis->min;
    src_max = c.valueAxis->max;
  } else if (c.valueRange) {
    src_min = c.valueRange->min;
    src_max = c.valueRange->max;
  }
  const bool min_fixed = finite(src_min), max_fixed = finite(src_max);
  double min = min_fixed ? *src_min : dmin;
  double max = max_fixed ? *src_max : dmax;
  if (max <= min) max = min + 1;
  if (!std::isfinite(max - min) || !(min < max)) {
    min = 0;
    max = 1;
  }
  // The automatic minimum is 0 or less, so a logarithmic scale needs a positive minimum fixed on
  // the axis.
  const bool log = c.valueAxis && finite(c.valueAxis->logarithmicBase) && *c.valueAxis->logarithmicBase > 1 && min > 0;
  if (!log) {
    const double pad = (max - min) * 0.05;
    if (!max_fixed && max > 0) max = max + pad;
    if (!min_fixed && min < 0) min = min - pad;
  }
  s.min = min;
  s.max = max;
  if (c.valueAxis && finite(c.valueAxis->majorUnit) && *c.valueAxis->majorUnit > 0) {
    s.step = *c.valueAxis->majorUnit;
  } else {
    // Data from 0 to 100 arrives here padded to 105; p is then 10 and q 10.5, so the step is 20
    // and round_ends takes the maximum to 120.
    const double d = max - min;
    if (std::isfinite(d) && d > 0) {
      const double p = chart_pow10(static_cast<int>(std::round(std::log10(d))) - 1);
      const double q = d / p;
      s.step = q >= 20 ? 5 * p : q >= 10 ? 2 * p : p;
    } else {
      s.step = 1.0;
    }
  }
  if (!log) round_ends(s, min_fixed, max_fixed);
  if (log) s.logBase = *c.valueAxis->logarithmicBase;
  s.reversed = c.valueAxis && c.valueAxis->reversed;
  return s;
}

ChartAxisScale chart_x_value_scale(const ChartPlotContext& c, double length_px) {
  ChartAxisScale s;
  double dmin = 0, dmax = 1;
  bool any = false;
  uint64_t budget = kChartScanPoints;
  for (const ChartPlottedSeries& ps : c.series) {
    const uint64_t k = std::min<uint64_t>(ps.view->xValues.size(), budget);
    budget -= k;
    for (uint64_t i = 0; i < k; ++i) {
      const double x = ps.view->xValues[i];
      // Unlike the automatic value range, this one need not include zero, and a point counts only
      // when it has both a finite x and a value.
      if (!std::isfinite(x) || !chart_point_value(ps, i)) continue;
      if (!any) {
        dmin = dmax = x;
        any = true;
      } else {
        dmin = std::min(dmin, x);
        dmax = std::max(dmax, x);
      }
    }
  }
  const ChartAxisView* axis = c.xAxis;
  double min = dmin, max = dmax;
  if (axis && finite(axis->min)) min = *axis->min;
  if (axis && finite(axis->max)) max = *axis->max;
  bool unchanged = true;
  if (!std::isfinite(max - min) || !(min < max)) {
    min = std::isnan(min) ? 0.0 : std::min(min, 0.0);
    max = min + 1;
    unchanged = false;
  }
  const bool log = axis && finite(axis->logarithmicBase) && *axis->logarithmicBase > 1 && unchanged && min > 0;
  s.min = min;
  s.max = max;
  if (axis && finite(axis->majorUnit) && *axis->majorUnit > 0) {
    s.step = *axis->majorUnit;
  } else {
    double n = length_px / 20;
    // Aims at one step per 20 px, within 2 to 12: a range of 100 over 160 px gives 12.5, which
    // goes up to 20.
    n = std::isfinite(n) ? std::clamp(n, 2.0, 12.0) : 4.0;
    const double raw = (max - min) / n;
    if (!std::isfinite(raw) || !(raw > 0)) {
      s.step = 1.0;
    } else {
      const double p = chart_pow10(static_cast<int>(std::floor(std::log10(raw))));
      // The slight shrink keeps a ratio that rounding left just above 1, 2 or 5 from jumping to
      // the next factor.
      const double norm = (raw / p) * 0.999999999;
      const double factor = norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10;
      s.step = p * factor;
      if (!(std::isfinite(s.step) && s.step > 0)) s.step = 1.0;
    }
  }
  if (!log) round_ends(s, axis && axis->min, axis && axis->max);
  if (log) s.logBase = *axis->logarithmicBase;
  s.reversed = axis && axis->reversed;
  return s;
}

std::vector<double> chart_axis_ticks(const ChartAxisScale& s, bool use_preferred, double preferred) {
  std::vector<double> ticks;
  if (s.logBase) {
    const double b = *s.logBase;
    // Ticks are the whole powers inside the range: base 10 from 5 to 2000 gives 10, 100 and 1000.
    // With fewer than two, or with 64 or more, equal steps are tried instead.
    const double lo = std::ceil(std::log(s.min) / std::log(b));
    const double hi = std::floor(std::log(s.max) / std::log(b));
    if (hi >= lo && hi - lo < 64) {
      // Counted by an integer: past 2^53 adding 1 to a double exponent would not move it.
      const int count = static_cast<int>(hi - lo) + 1;
      for (int j = 0; j < count; ++j) {
        const double k = lo + j;
        const double t = b == 10 && std::fabs(k) < 400 ? chart_pow10(static_cast<int>(k)) : std::pow(b, k);
        if (std::isfinite(t)) ticks.push_back(t);
      }
      if (ticks.size() >= 2) return ticks;
      ticks.clear();
    }
  }
  const double step = use_preferred && std::isfinite(preferred) && preferred > 0 ? preferred : s.step;
  if (std::isfinite(step) && step > 0) {
    const double c = std::floor((s.max - s.min) / step);
    if (c >= 1 && c < 64) {
      for (int i = 0; i < 64; ++i) {
        // Multiplying instead of adding up keeps rounding errors from piling up, and the slack
        // below keeps a last tick that lands a hair past the maximum.
        const double t = i * step + s.min;
        if (!std::isfinite(t) || t > s.max + step * 1e-9) break;
        ticks.push_back(t);
      }
      if (ticks.size() >= 2) return ticks;
      ticks.clear();
    }
  }
  const double r = s.max - s.min;
  return {s.min, s.min + r * 0.25, s.min + r * 0.5, s.min + r * 0.75, s.max};
}

double chart_scale_fraction(const ChartAxisScale& s, double v) {
  double t;
  // On a base 10 scale from 10 to 1000, 100 lands at 0.5. Values at or below the minimum, and NaN,
  // land at 0 before any reversal.
  if (s.logBase && *s.logBase > 1 && s.min > 0 && s.max > s.min) {
    const double lb = std::log(*s.logBase);
    auto logb = [&](double x) { return std::log(std::max(x, DBL_MIN)) / lb; };
    const double a = std::isnan(v) || v <= s.min ? s.min : v;
    t = (logb(a) - logb(s.min)) / (logb(s.max) - logb(s.min));
  } else {
    t = (v - s.min) / (s.max - s.min);
  }
  // Equal ends or an infinite value give no finite quotient and land at the start. The flip comes
  // last, so on a reversed axis they land at 1.
  if (!std::isfinite(t)) t = 0;
  t = std::clamp(t, 0.0, 1.0);
  if (s.reversed) t = 1 - t;
  return t;
}

}  // namespace qp::render::chart
