// Pie, doughnut and radar charts: placed around a centre inside the frame rectangle.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/chart/chart_axes.h"
#include "render/chart/chart_data_labels.h"
#include "render/chart/chart_lines.h"
#include "render/chart/chart_plot.h"
#include "render/chart/chart_scale.h"
#include "render/chart/chart_sectors.h"

namespace qp::render::chart {

namespace {

using Cmd = model::GeometryPathCommand;
// Bounds both the summing and the drawing loop of a pie, so the two cover the same points.
constexpr uint64_t kMaxSlices = 200000;
// Categories past this get no spoke; the ones kept are spread over the full turn.
constexpr uint64_t kMaxSpokes = 8192;

double frame_side(const ChartBox& f) {
  return f.h < f.w ? f.h : f.w;  // the width when the comparison fails on a NaN
}

// Gives the label's distance from the slice centre as a share of the radius, with 1 at the rim:
// for a radius of 100, "outEnd" lands at 115, outside the slice. A missing position compares
// unequal to each name and gets 0.62, as does an unknown one.
double label_factor(OptText position) {
  if (position == "ctr") return 0.5;
  if (position == "inEnd") return 0.8;
  if (position == "outEnd") return 1.15;
  return 0.62;
}

}  // namespace

// Approximates the arcs with straight segments. Without a hole the outline runs from the centre to
// the outer arc and closes back to the centre; with one it follows the outer arc forwards, steps
// in at a1 and returns along the inner arc.
std::vector<ChartPathCommand> chart_sector_path(double cx, double cy, double R, double H, double a0, double a1) {
  const double s = a1 - a0;
  // A full turn gets 48 segments and smaller sweeps a share of that, rounded up: a tenth of a turn
  // is 4.8, so 5. The minimum of 2 keeps a bend in very thin slices.
  const uint64_t k = std::max<uint64_t>(static_cast<uint64_t>(std::ceil(std::fabs(s) / (2 * kPi) * 48)), 2);
  std::vector<Cmd> out;
  out.reserve(2 * k + 4);
  auto at = [&](double r, double a) { return std::make_pair(cx + r * std::cos(a), cy + r * std::sin(a)); };
  if (H <= 0) {
    out.push_back(Cmd{Cmd::Move{cx, cy}});
    auto p = at(R, a0);
    out.push_back(Cmd{Cmd::Line{p.first, p.second}});
  } else {
    auto p = at(R, a0);
    out.push_back(Cmd{Cmd::Move{p.first, p.second}});
  }
  const double kd = static_cast<double>(k);
  for (uint64_t j = 1; j <= k; ++j) {
    // Each angle is worked out from j instead of being added up, so rounding does not build up on
    // the way to a1.
    auto p = at(R, a0 + static_cast<double>(j) * s / kd);
    out.push_back(Cmd{Cmd::Line{p.first, p.second}});
  }
  if (H > 0) {
    auto p = at(H, a1);
    out.push_back(Cmd{Cmd::Line{p.first, p.second}});
    // The test comes before the decrement takes effect in the body, so j runs from k - 1 down to 0
    // and the unsigned counter is never used after wrapping.
    for (uint64_t j = k; j-- > 0;) {
      auto q = at(H, a0 + static_cast<double>(j) * s / kd);
      out.push_back(Cmd{Cmd::Line{q.first, q.second}});
    }
  }
  out.push_back(Cmd{Cmd::Close{}});
  return out;
}

// Draws the first series alone, giving each positive value a sweep in proportion to its share of
// the total. One pass sums the values and a second draws, since no sweep is known before the total
// is.
void chart_build_sector_plot(ChartCanvas& canvas, const ChartPlotContext& c, const ChartBox& f, bool hole) {
  if (c.series.empty()) return;
  const ChartPlottedSeries& ps = c.series.front();
  const uint64_t count = std::min<uint64_t>(std::max(ps.view->points.size(), ps.view->values.size()), kMaxSlices);
  double total = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // Must accept the same values as the drawing loop, or the sweeps would not fill the circle.
    // Values 3, -1 and 1 total 4 and give slices of 270 and 90 degrees.
    if (auto v = chart_point_value(ps, i); v && *v > 0) total += *v;
  }
  if (!(total > 0) || canvas.remaining == 0) return;
  // Limits the slices to the node budget found on entry; skipped points do not use it up.
  uint64_t slices_left = canvas.remaining;
  const double D = frame_side(f);
  const double cx = f.x + f.w / 2, cy = f.y + f.h / 2;
  // Normally 45% of the shorter side, which leaves a margin. Small frames use up to half the side,
  // capped at 10: a side of 100 gives 45, while a side of 16 gives 8 instead of 7.2.
  const double R = std::max(0.45 * D, std::clamp(D / 2, 0.0, 10.0));
  double H = 0;
  if (hole) {
    // The hole size is a percentage of the radius, 50 when missing or not finite. The clamp below
    // keeps both a hole and a ring.
    const double h = c.group && c.group->holeSize && std::isfinite(*c.group->holeSize) ? *c.group->holeSize : 50;
    H = std::clamp(h, 1.0, 90.0) * R / 100;
  }
  double a = c.group && c.group->firstSliceAngle && std::isfinite(*c.group->firstSliceAngle) ? *c.group->firstSliceAngle : 0;
  // Brings the angle into one turn: 450 becomes 90, and -90 stays negative here until 360 is
  // added, giving 270.
  a = std::fmod(a, 360.0);
  if (a < 0) a += 360;
  // Angle 0 of cos and sin points right, so a quarter turn is taken off to start at the top.
  // Screen y grows downwards, which makes rising angles run clockwise.
  double start = a * kPi / 180 - kPi / 2;
  for (uint64_t i = 0; i < count && slices_left > 0; ++i) {
    const std::optional<double> v = chart_point_value(ps, i);
    // A skipped point leaves the start angle alone, and later points keep their own index for
    // colour, override and label.
    if (!v || !(*v > 0)) continue;
    --slices_left;
    const double sweep = *v / total * 2 * kPi;
    const double mid = start + sweep / 2;
    const ChartPointOverride* o = chart_point_override(ps, i);
    double e = o && o->explosion && std::isfinite(*o->explosion) ? *o->explosion : 0;
    e = std::clamp(e, 0.0, 400.0);
    // Explosion is a percentage of the radius and shifts the slice's centre along its middle
    // angle: 25 with a radius of 80 moves it 20.
    const double scx = cx + std::cos(mid) * e * R / 100, scy = cy + std::sin(mid) * e * R / 100;
    const std::string colour = chart_series_color(ps, i, i);
    // The box passed is that of the slice's whole circle, not of the slice alone.
    chart_emit_path(canvas, ChartBox{scx - R, scy - R, 2 * R, 2 * R}, chart_sector_path(scx, scy, R, H, start, start + sweep),
                    colour, std::make_pair(std::string_view("#FFFFFF"), 1.0));
    const ChartLabelSettings* settings = chart_resolved_label_settings(ps, i);
    const double lf = label_factor(settings ? settings->position : std::nullopt);
    chart_draw_data_label(canvas, c, ps, i, i, 0, scx + std::cos(mid) * lf * R, scy + std::sin(mid) * lf * R, 48, total);
    start += sweep;
  }
}

// Gives one point per spoke in the range, with a missing value plotted as 0 so that indexes still
// match categories. When reversed, end must not exceed m, or m - 1 - k would wrap; with m = 5,
// category 0 then takes slot 4.
std::vector<std::pair<double, double>> chart_radar_points(const ChartPlottedSeries& s, const ChartAxisScale& scale,
                                                          double R, double cx, double cy, uint64_t m, bool reversed,
                                                          uint64_t first, uint64_t end) {
  std::vector<std::pair<double, double>> out;
  for (uint64_t k = first; k < end; ++k) {
    const double v = chart_point_value(s, k).value_or(0.0);
    const uint64_t slot = reversed ? m - 1 - k : k;
    const double angle = static_cast<double>(slot) * 2 * kPi / static_cast<double>(m) - kPi / 2;
    const double t = chart_scale_fraction(scale, v);
    out.emplace_back(cx + std::cos(angle) * R * t, cy + std::sin(angle) * R * t);
  }
  return out;
}

void chart_build_radar_plot(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlotRect& plot, const ChartBox& f) {
  if (c.series.empty()) return;
  const uint64_t n = chart_category_count(c);
  if (n == 0) return;
  const ChartAxisScale scale = chart_value_scale(c);
  const uint64_t m = std::min(n, kMaxSpokes);
  const double cx = f.x + 0.38 * f.w, cy = f.y + 0.5 * f.h;
  const double D = frame_side(f);
  // The same small-frame rule as for pies with other numbers: a side of 300 gives 102, and a side
  // of 12 gives 6 instead of 4.08.
  const double R = std::max(0.34 * D, std::clamp(D / 2, 0.0, 6.0));
  const bool reversed = c.categoryAxis && c.categoryAxis->reversed;
  // Repeats the slot and angle formula of chart_radar_points. Change both together, or the series
  // will leave their spokes. With m = 4, slot 1 is at 90 - 90 = 0 degrees, pointing right.
  auto spoke = [&](uint64_t k, double t) {
    const uint64_t slot = reversed ? m - 1 - k : k;
    const double angle = static_cast<double>(slot) * 2 * kPi / static_cast<double>(m) - kPi / 2;
    return std::make_pair(cx + std::cos(angle) * R * t, cy + std::sin(angle) * R * t);
  };
  const bool has_unit = c.valueAxis && c.valueAxis->majorUnit;
  const std::vector<double> ticks = chart_axis_ticks(scale, has_unit, has_unit ? *c.valueAxis->majorUnit : 0.0);
  // The web is left out just when the axis has a gridline style marked as none; without an axis or
  // a style it is drawn.
  const bool web = !(c.valueAxis && c.valueAxis->majorGridlineLine && c.valueAxis->majorGridlineLine->none);
  if (web) {
    for (double tick : ticks) {
      const double t = chart_scale_fraction(scale, tick);
      // A ring at the centre would shrink to a point. The negated test skips NaN too.
      if (!(t > 0)) continue;
      for (uint64_t k = 0; k + 1 < m; ++k) {
        auto a = spoke(k, t), b = spoke(k + 1, t);
        chart_emit_line(canvas, "#D9D9D9", a.first, a.second, b.first, b.second, 0.5);
      }
      // With two spokes the closing edge would retrace the one already drawn.
      if (m >= 3) {
        auto a = spoke(m - 1, t), b = spoke(0, t);
        chart_emit_line(canvas, "#D9D9D9", a.first, a.second, b.first, b.second, 0.5);
      }
    }
  }
  const double tmax = chart_scale_fraction(scale, scale.max);
  for (uint64_t k = 0; k < m; ++k) {
    auto e = spoke(k, tmax);
    chart_emit_line(canvas, "#666666", cx, cy, e.first, e.second, 0.5);
    // Labels sit 10% beyond the spoke's end, and the 16 taken off is half of the 32 passed as
    // width, which centres them on it.
    chart_emit_text(canvas, chart_category_label(c.series, k), c.bodyStyle, 0, cx + (e.first - cx) * 1.1 - 16,
                    cy + (e.second - cy) * 1.1, 32, 0);
  }
  const bool filled = c.group && c.group->radarStyle == "filled";
  // A missing group or style also gets markers.
  const bool markers = !(c.group && (c.group->radarStyle == "standard" || c.group->radarStyle == "filled"));
  for (size_t s = 0; s < c.series.size(); ++s) {
    if (canvas.exhausted()) return;
    const ChartPlottedSeries& ps = c.series[s];
    const std::string colour = chart_category_color(ps.view->color, s);
    const auto points = chart_radar_points(ps, scale, R, cx, cy, m, reversed, 0, m);
    if (filled) {
      chart_emit_path(canvas, ChartBox{plot.x, plot.y, plot.width, plot.height}, chart_closed_path(points), colour,
                      std::nullopt);
    } else if (auto width = chart_series_line_width(*ps.view)) {
      for (size_t k = 0; k + 1 < points.size(); ++k) {
        chart_emit_line(canvas, colour, points[k].first, points[k].second, points[k + 1].first, points[k + 1].second, *width);
      }
      if (points.size() >= 3) {
        chart_emit_line(canvas, colour, points.back().first, points.back().second, points[0].first, points[0].second,
                        *width);
      }
    }
    for (uint64_t k = 0; k < points.size(); ++k) {
      if (markers) {
        chart_draw_marker(canvas, chart_point_marker_symbol(ps, k, s), chart_series_color(ps, k, s), points[k].first,
                          points[k].second, chart_point_marker_size(ps, k).first);
      }
      // Four units above the point, as y grows downwards.
      chart_draw_data_label(canvas, c, ps, s, k, 0, points[k].first, points[k].second - 4, 48, chart_label_total(c, ps, k));
    }
  }
}

}  // namespace qp::render::chart
