/*
 * Draws line and area plots, with the marker shapes and category positions they need. Both plots
 * start with a shared step that draws the value axis and category labels and returns the category
 * count, the scale and whether series stack. They then walk the series in order, turning each
 * value into a point through the scale. For stacked charts a runner supplies each series' start
 * and end values, and it is asked once per series. Lines emit segments, markers and labels point
 * by point, while areas emit a filled outline, then its top edge, then labels.
 */
#include "render/chart/chart_lines.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/chart/chart_axes.h"
#include "render/chart/chart_data_labels.h"
#include "render/chart/chart_plot.h"

namespace qp::render::chart {

namespace {

using Cmd = model::GeometryPathCommand;
// Categories one area series uses.
constexpr uint64_t kMaxAreaPoints = 8192;

constexpr uint8_t kMarkerCycle[8] = {kMarkerDiamond, kMarkerSquare, kMarkerTriangle, kMarkerX,
                                     kMarkerStar,    kMarkerDot,    kMarkerPlus,     kMarkerDash};

// A point's own marker wins over the series' marker, and null means neither is set. The override
// counts as a whole: if it lacks a size, the series' size is not consulted. The result may point
// at `series_marker`, so the caller must keep that object alive while using it.
const ChartPointMarker* applying_marker(const ChartPlottedSeries& s, uint64_t i, ChartPointMarker& series_marker) {
  const ChartPointOverride* o = chart_point_override(s, i);
  if (o && o->marker) return &*o->marker;
  if (s.view->marker) {
    series_marker = ChartPointMarker{s.view->markerSize, s.view->markerSymbol};
    return &series_marker;
  }
  return nullptr;
}

}  // namespace

std::vector<ChartPathCommand> chart_closed_path(const std::vector<std::pair<double, double>>& points) {
  std::vector<Cmd> out;
  out.reserve(points.size() + 1);
  for (size_t k = 0; k < points.size(); ++k) {
    if (k == 0) {
      out.push_back(Cmd{Cmd::Move{points[k].first, points[k].second}});
    } else {
      out.push_back(Cmd{Cmd::Line{points[k].first, points[k].second}});
    }
  }
  out.push_back(Cmd{Cmd::Close{}});
  return out;
}

namespace {

// Y grows downwards, so the fraction is inverted: a fraction of 0.25 in a plot at y = 10 with
// height 200 gives 10 + 0.75 * 200 = 160.
double value_y(const ChartAxisScale& scale, const ChartPlotRect& plot, double v) {
  return plot.y + (1 - chart_scale_fraction(scale, v)) * plot.height;
}

}  // namespace

// With "midCat" the first and last categories sit on the plot's edges; otherwise each sits in the
// middle of its band. For n = 5 and width 400, the offsets are 0, 100, 200 and so on, against 40,
// 120, 200. Needs i < n, because the reversed slot n - 1 - i is unsigned.
double chart_category_x(const ChartPlotContext& c, const ChartPlotRect& plot, uint64_t n, uint64_t i) {
  const uint64_t slot = c.categoryAxis && c.categoryAxis->reversed ? n - 1 - i : i;
  if (c.valueAxis && c.valueAxis->crossBetween == "midCat") {
    // A single category would divide by zero here; with 1 it lands on the left edge.
    const double d = n == 1 ? 1.0 : static_cast<double>(n - 1);
    return plot.x + static_cast<double>(slot) * plot.width / d;
  }
  return plot.x + (static_cast<double>(slot) + 0.5) * plot.width / static_cast<double>(n);
}

// The stored and returned meanings of kMarkerOther differ. Stored, it falls back to the cycle, as
// kMarkerAuto does; returned, it stands for a stored kMarkerNone and tells chart_draw_marker to
// draw nothing.
uint8_t chart_point_marker_symbol(const ChartPlottedSeries& s, uint64_t i, uint64_t palette_index) {
  ChartPointMarker own;
  const ChartPointMarker* m = applying_marker(s, i, own);
  if (!m || m->symbol == kMarkerAuto || m->symbol == kMarkerOther) return kMarkerCycle[palette_index & 7];
  if (m->symbol == kMarkerNone) return kMarkerOther;
  return m->symbol;
}

// Returns the size in pixels first and in points second: the default of 7 points gives 28 / 3,
// about 9.33 pixels. Sizes are held within 2 to 72 points.
std::pair<double, double> chart_point_marker_size(const ChartPlottedSeries& s, uint64_t i) {
  ChartPointMarker own;
  const ChartPointMarker* m = applying_marker(s, i, own);
  double pt = m && m->size ? *m->size : 7;
  pt = std::clamp(pt, 2.0, 72.0);
  return {pt * 4 / 3, pt};
}

// None means that no line is drawn. A pixel is 9525 EMU, so 19050 gives 2, and the result is held
// within 1 to 16. A missing or non-finite width gives 2.
std::optional<double> chart_series_line_width(const ChartSeriesView& v) {
  if (v.line && v.line->none) return std::nullopt;
  if (v.line && v.line->widthEmu && std::isfinite(*v.line->widthEmu)) {
    return std::clamp(*v.line->widthEmu / 9525, 1.0, 16.0);
  }
  return 2.0;
}

// Corners lie on a circle of radius r, the first at angle `start`. As y grows downwards, a start
// of -kPi / 2 puts that corner at the top.
std::vector<ChartPathCommand> chart_polygon_path(int n, double cx, double cy, double r, double start) {
  std::vector<std::pair<double, double>> pts;
  pts.reserve(n);
  for (int k = 0; k < n; ++k) {
    const double a = k * 2 * kPi / n + start;
    pts.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return chart_closed_path(pts);
}

// Twelve corners of a plus sign whose arms reach r and are 0.6 * r thick, turned by phi. The X
// marker is the same shape at kPi / 4.
std::vector<ChartPathCommand> chart_cross_path(double cx, double cy, double r, double phi) {
  static constexpr double kUnit[12][2] = {{-0.3, -1}, {0.3, -1}, {0.3, -0.3}, {1, -0.3},  {1, 0.3},   {0.3, 0.3},
                                          {0.3, 1},   {-0.3, 1}, {-0.3, 0.3}, {-1, 0.3}, {-1, -0.3}, {-0.3, -0.3}};
  const double c = std::cos(phi), s = std::sin(phi);
  std::vector<std::pair<double, double>> pts;
  for (const auto& p : kUnit) pts.emplace_back(cx + r * (p[0] * c - p[1] * s), cy + r * (p[0] * s + p[1] * c));
  return chart_closed_path(pts);
}

void chart_draw_marker(ChartCanvas& canvas, uint8_t symbol, std::string_view colour, double x, double y, double s) {
  if (symbol == kMarkerOther) return;
  if (symbol == kMarkerSquare) {
    chart_emit_rect(canvas, colour, x - s / 2, y - s / 2, s, s);
    return;
  }
  const double r = s / 2;
  std::vector<Cmd> path;
  switch (symbol) {
    case kMarkerDot:
      path = chart_polygon_path(24, x, y, r / 2, 0);
      break;
    case kMarkerDiamond:
      path = chart_polygon_path(4, x, y, r, -kPi / 2);
      break;
    case kMarkerTriangle:
      path = chart_polygon_path(3, x, y, r, -kPi / 2);
      break;
    case kMarkerPlus:
      path = chart_cross_path(x, y, r, 0);
      break;
    case kMarkerX:
      path = chart_cross_path(x, y, r, kPi / 4);
      break;
    case kMarkerStar: {
      std::vector<std::pair<double, double>> pts;
      for (int k = 0; k < 10; ++k) {
        const double a = -kPi / 2 + k * (kPi / 5);
        const double rr = k % 2 == 0 ? r : 0.42 * r;
        pts.emplace_back(x + rr * std::cos(a), y + rr * std::sin(a));
      }
      path = chart_closed_path(pts);
      break;
    }
    case kMarkerDash:
      path = chart_closed_path({{x - r, y - r / 2}, {x + r, y - r / 2}, {x + r, y + r / 2}, {x - r, y + r / 2}});
      break;
    default:
      path = chart_polygon_path(24, x, y, r, 0);
      break;
  }
  chart_emit_path(canvas, ChartBox{x - s / 2, y - s / 2, s, s}, std::move(path), colour, std::nullopt);
}

void chart_draw_category_labels(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlotRect& plot, uint64_t n) {
  const ChartTextStyle style = chart_axis_label_style(c.categoryAxis, c);
  const double fs = style.sizePx, line_height = 1.2 * fs;
  // Labels get at least 32 even when their category is narrower, so neighbouring boxes may
  // overlap: width 200 with n = 10 gives bands of 20 but boxes of 32, centred on the category.
  const double b = std::max(plot.width / static_cast<double>(n), 32.0);
  for (uint64_t i = 0; i < n; ++i) {
    if (canvas.exhausted()) return;
    const std::string text = chart_category_label(c.series, i);
    const double x = chart_category_x(c, plot, n, i) - b / 2;
    const std::vector<std::string_view> lines = chart_split_lines(text);
    for (size_t j = 0; j < lines.size(); ++j) {
      const std::string_view line = chart_cut_label(chart_trim(lines[j]));
      // A blank line draws nothing but still counts in j, so the lines after it keep their
      // distance.
      if (line.empty()) continue;
      chart_emit_text(canvas, line, style, 1, x,
                      plot.y + plot.height + 0.6 * fs + 7 + 0.75 * fs + static_cast<double>(j) * line_height, b, 0);
    }
  }
}

namespace {

struct CategoryPlot {
  uint64_t n = 0;
  ChartAxisScale scale;
  bool stacking = false;
};

// What lines and areas draw first: the value axis and the category labels. None when the context
// has no series or no categories, which draws nothing.
std::optional<CategoryPlot> begin_category_plot(ChartCanvas& canvas, const ChartPlotContext& c,
                                                const ChartPlotRect& plot) {
  if (c.series.empty()) return std::nullopt;
  CategoryPlot p;
  p.n = chart_category_count(c);
  if (p.n == 0) return std::nullopt;
  chart_draw_value_axis(canvas, c, plot);
  p.scale = chart_value_scale(c);
  p.stacking = chart_is_stacked(c);
  chart_draw_category_labels(canvas, c, plot, p.n);
  return p;
}

}  // namespace

// The marker's pixel size goes to the label as its offset, which stays 0 when no marker is drawn.
// The series index also serves as the palette index.
void chart_draw_marked_point(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlottedSeries& ps, uint64_t s,
                             uint64_t i, double x, double y, bool markers) {
  double offset = 0;
  if (markers) {
    const uint8_t symbol = chart_point_marker_symbol(ps, i, s);
    const double size = chart_point_marker_size(ps, i).first;
    chart_draw_marker(canvas, symbol, chart_series_color(ps, i, s), x, y, size);
    if (symbol != kMarkerOther) offset = size;
  }
  chart_draw_point_label(canvas, c, ps, s, i, x, y, offset, chart_label_total(c, ps, i));
}

void chart_build_line_plot(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlotRect& plot) {
  const std::optional<CategoryPlot> cp = begin_category_plot(canvas, c, plot);
  if (!cp) return;
  const uint64_t n = cp->n;
  const ChartAxisScale& scale = cp->scale;
  const bool stacking = cp->stacking;
  const bool markers = !(c.group && c.group->marker == false);
  std::optional<ChartStackRunner> runner;
  if (stacking) runner.emplace(c, n);
  for (size_t s = 0; s < c.series.size(); ++s) {
    if (canvas.exhausted()) return;
    const ChartPlottedSeries& ps = c.series[s];
    // Fetched once per series, before any of its points, so that the runner stays in step with s.
    const std::vector<ChartStackInterval>* stacked = runner ? &runner->next_series() : nullptr;
    const std::string colour = chart_category_color(ps.view->color, s);
    const std::optional<double> width = chart_series_line_width(*ps.view);
    double px = 0, py = 0;
    for (uint64_t i = 0; i < n; ++i) {
      if (i > 0 && canvas.exhausted()) return;
      // An unstacked point without a value is drawn at 0, so the line does not break there.
      const double v = stacked ? (*stacked)[i].end : chart_point_value(ps, i).value_or(0.0);
      const double x = chart_category_x(c, plot, n, i);
      const double y = value_y(scale, plot, v);
      // The first point only sets the start of the next segment. Each segment comes before its end
      // point's marker but after its start point's.
      if (i >= 1 && width) chart_emit_line(canvas, colour, px, py, x, y, *width);
      chart_draw_marked_point(canvas, c, ps, s, i, x, y, markers);
      px = x;
      py = y;
    }
  }
}

void chart_build_area_plot(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlotRect& plot) {
  const std::optional<CategoryPlot> cp = begin_category_plot(canvas, c, plot);
  if (!cp) return;
  const uint64_t n = cp->n;
  const ChartAxisScale& scale = cp->scale;
  const bool stacking = cp->stacking;
  // Only the first 8192 categories get area points. Their x positions still use the full n, which
  // keeps them aligned with the category labels.
  const uint64_t m = std::min(n, kMaxAreaPoints);
  // Unstacked areas stand on zero, or on the nearest end of the scale when zero lies outside it:
  // 20 to 100 gives 20, and -80 to -10 gives -10.
  const double base0 = std::min(scale.max, std::max(scale.min, 0.0));
  std::optional<ChartStackRunner> runner;
  if (stacking) runner.emplace(c, m);
  for (size_t s = 0; s < c.series.size(); ++s) {
    if (canvas.exhausted()) return;
    const ChartPlottedSeries& ps = c.series[s];
    const std::vector<ChartStackInterval>* stacked = runner ? &runner->next_series() : nullptr;
    std::vector<std::pair<double, double>> top(m), base(m);
    for (uint64_t i = 0; i < m; ++i) {
      double t, b;
      if (stacked) {
        b = (*stacked)[i].start;
        t = (*stacked)[i].end;
      } else {
        t = chart_point_value(ps, i).value_or(0.0);
        b = base0;
      }
      const double x = chart_category_x(c, plot, n, i);
      top[i] = {x, value_y(scale, plot, t)};
      base[i] = {x, value_y(scale, plot, b)};
    }
    std::vector<std::pair<double, double>> outline = top;
    // The base is appended backwards so that the outline runs around the area without crossing
    // over: for three points, top 0, 1, 2, then base 2, 1, 0.
    outline.insert(outline.end(), base.rbegin(), base.rend());
    const std::string colour = chart_category_color(ps.view->color, s);
    chart_emit_path(canvas, ChartBox{plot.x, plot.y, plot.width, plot.height}, chart_closed_path(outline), colour,
                    std::nullopt);
    for (uint64_t i = 1; i < m; ++i) {
      // Leaves only the edge loop; the label loop below still runs.
      if (canvas.exhausted()) break;
      chart_emit_line(canvas, colour, top[i - 1].first, top[i - 1].second, top[i].first, top[i].second, 1.5);
    }
    for (uint64_t i = 0; i < m; ++i) {
      chart_draw_data_label(canvas, c, ps, s, i, 0, top[i].first, top[i].second - 3, 48, chart_label_total(c, ps, i));
    }
  }
}

}  // namespace qp::render::chart
