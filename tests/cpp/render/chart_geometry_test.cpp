// Chart geometry over a fake text measurer with a fixed advance: views, canvas budgets, layout,
// legend, bars, pies, lines and the scene's chart primitive.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/chart/chart_axes.h"
#include "render/chart/chart_data_labels.h"
#include "render/chart/chart_layout.h"
#include "render/chart/chart_legend.h"
#include "render/chart/chart_lines.h"
#include "render/chart/chart_plot.h"
#include "render/chart/chart_scene.h"
#include "render/chart/chart_sectors.h"

namespace qp::render::chart {
namespace {

// Every character advances 5 px; the call numbered `failAt` (from 1) fails.
class FakeMeasurer : public ChartTextMeasurer {
 public:
  // The request is stored before the failure check, so a failing call is counted too and
  // `requests.size()` is the number of the current call.
  SceneResult<TextBoxPrimitive> layout_text(const text::TextLabelRequest& r) override {
    requests.push_back(r);
    // The equality makes exactly one call fail; a later call would succeed again. Tests that find
    // no later request therefore know that the chart code itself stopped asking.
    if (failAt && requests.size() == failAt) return err(SceneError{SceneError::Kind::NoFont, {}});
    TextBoxPrimitive p;
    DisplayTextLine line;
    // Width follows the character count alone, so "abcd" is 20 px wide at any font size or weight.
    // Expected widths in the tests below rest on this.
    line.width = static_cast<float>(5.0 * static_cast<double>(chart_char_count(r.text)));
    // Centred text moves right by half of the free width. Text wider than its box gives a negative
    // difference, which the max turns into 0, so it starts at the left edge instead of before it.
    line.x = static_cast<float>(r.centered ? r.x + std::max((r.width - line.width) / 2, 0.0) : r.x);
    p.lines.push_back(line);
    p.box.x = static_cast<float>(r.x);
    p.box.y = static_cast<float>(r.baselineY);
    p.box.w = static_cast<float>(r.width);
    // One paragraph with one run holds the whole text; `texts()` reads it back from exactly that
    // place.
    p.paragraphs.push_back(DisplayParagraph{{ParagraphRun{r.text, r.fontFamily, r.color, 0, false, false, false}}, 0, {}});
    return p;
  }
  std::vector<text::TextLabelRequest> requests;
  // 0 switches failure off, since the first call has number 1.
  size_t failAt = 0;
};

// Owns the measurer together with the sink that points to it. A copied or moved Sink would still
// point to the measurer of the source object, so use it in place.
struct Sink {
  FakeMeasurer measurer;
  ChartSceneSink sink;
  // The default budget is large enough that only tests which pass their own value run out of
  // nodes. The object id 7 is there to be found again in the emitted boxes.
  Sink(uint64_t budget = 1000000) {
    sink.measurer = &measurer;
    sink.nodeBudget = budget;
    sink.objectId = 7;
  }
};

const ShapePrimitive* shape(const DisplayPrimitive& p) { return p.shape(); }
// Gives an empty string for a node that is no shape or has no fill, so callers can compare colours
// across mixed nodes. A fill that is not solid makes `std::get` throw and fails the test.
std::string fill_of(const DisplayPrimitive& p) {
  const ShapePrimitive* s = p.shape();
  if (!s || !s->fill) return {};
  return std::get<DisplayPaint::Solid>(s->fill->value).color;
}
// Collects the texts in drawing order and skips the other nodes. Reading the first run is enough
// because the fake measurer makes one paragraph with one run.
std::vector<std::string> texts(const std::vector<DisplayPrimitive>& nodes) {
  std::vector<std::string> out;
  for (const DisplayPrimitive& n : nodes) {
    if (const auto* t = std::get_if<TextBoxPrimitive>(&n.value)) out.push_back(t->paragraphs[0].runs[0].text);
  }
  return out;
}

model::ChartSeries series(std::optional<std::string> name, std::vector<std::string> cats, std::vector<double> values,
                          std::string color = "") {
  model::ChartSeries s;
  s.name = std::move(name);
  s.categories = std::move(cats);
  s.values = std::move(values);
  s.color = std::move(color);
  return s;
}

// Builds a chart whose series list is stored twice, once in the plot group and once on the chart
// itself. The two are separate copies: a test that edits `plotGroups[0]` leaves `c.series` as it
// was.
model::ChartSpace single_group(std::string type, std::vector<model::ChartSeries> list) {
  model::ChartSpace c;
  c.chartType = type;
  model::ChartPlotGroup g;
  g.chartType = type;
  g.series = list;
  c.series = list;
  c.plotGroups.push_back(std::move(g));
  return c;
}

// ---- views -----------------------------------------------------------------------------

TEST(ChartViews, AxisKindAndLabelMerge) {
  model::ChartAxis a;
  // Axis types are matched with their case: "Value" is not recognised and falls back to a category
  // axis.
  a.axisType = "Value";
  EXPECT_EQ(chart_axis_geometry_view(a).kind, ChartAxisKind::Category);
  a.axisType = "value";
  EXPECT_EQ(chart_axis_geometry_view(a).kind, ChartAxisKind::Value);

  model::ChartDataLabels group, ser;
  group.showValue = true;
  // The series settings leave `showValue` unset, so the flag comes from the group. Once the series
  // sets it to false, that wins over the group's true.
  EXPECT_TRUE(chart_merge_label_settings(nullptr, &ser, nullptr, &group)->showValue);
  ser.showValue = false;
  EXPECT_FALSE(chart_merge_label_settings(nullptr, &ser, nullptr, &group)->showValue);
  // A deletion gives no settings at all, which differs from settings with every flag off.
  ser.delete_ = true;
  EXPECT_FALSE(chart_merge_label_settings(nullptr, &ser, nullptr, &group));
  ser.delete_.reset();
  // The series no longer deletes its labels but still has settings of its own; the deletion on the
  // group removes the result all the same.
  group.delete_ = true;
  EXPECT_FALSE(chart_merge_label_settings(nullptr, &ser, nullptr, &group));
  EXPECT_FALSE(chart_merge_label_settings(nullptr, nullptr, nullptr, nullptr));
}

TEST(ChartViews, PointOverridesFromPointsAndPointLabels) {
  model::ChartSeries s = series("S", {"a", "b", "c"}, {1, NAN, 3});
  s.valueFormat = "0.0";
  // The capital C matters: symbol names are matched with their case, so this one ends up as
  // `kMarkerOther`.
  s.marker = model::ChartMarker{std::string("Circle"), 5.0, std::nullopt};
  model::ChartPoint p0;
  p0.index = 0;
  p0.color = "#FF0000";
  model::ChartPoint bad;
  // A fractional index names no point, so this override is dropped instead of being rounded to 2
  // or 3.
  bad.index = 2.5;
  s.points = std::vector<model::ChartPoint>{p0, bad};
  model::ChartDataLabels labels;
  labels.showValue = true;
  std::vector<model::ChartPointLabel> pls;
  // Covers the limits of a 32-bit index. -1 and 4294967296 are dropped, 4294967295 is the largest
  // one kept, and 0 merges into the override that the point list already made.
  for (double idx : {0.0, 2.0, -1.0, 4294967296.0, 4294967295.0}) {
    model::ChartPointLabel pl;
    pl.index = idx;
    pl.labels.delete_ = idx == 2.0;
    pl.text = "custom";
    pls.push_back(pl);
  }
  labels.points = pls;
  s.dataLabels = labels;
  const ChartSeriesView v = chart_series_geometry_view(s, nullptr);
  EXPECT_EQ(v.markerSymbol, kMarkerOther);
  EXPECT_EQ(v.values.size(), 3u);
  // The missing value keeps its place as NaN, so values stay lined up with their categories.
  EXPECT_TRUE(std::isnan(v.values[1]));
  ASSERT_EQ(v.points.size(), 3u);  // point 0 updated, 2 and 4294967295 added
  EXPECT_EQ(v.points[0].index, 0u);
  EXPECT_EQ(v.points[0].color, "#FF0000");
  EXPECT_EQ(v.points[0].labelText, "custom");
  EXPECT_EQ(v.points[1].index, 2u);
  ASSERT_TRUE(v.points[1].labels);  // deleted labels still make an override, every flag off
  EXPECT_FALSE(v.points[1].labels->showValue);
  EXPECT_EQ(v.points[2].index, 4294967295u);
  // The labels have no number format of their own, so they take the series' value format. The
  // override of point 0 takes it in the same way.
  EXPECT_EQ(v.labels->numberFormat, "0.0");
  EXPECT_EQ(v.points[0].labels->numberFormat, "0.0");
}

TEST(ChartViews, ImplicitValueLabels) {
  model::ChartSpace c = single_group("column", {series("S", {"a"}, {1})});
  // The flag sits on the plot group, so only the series views inside the group get labels. The
  // chart's own list, read through `in.series`, stays without them.
  c.plotGroups[0].showDataLabels = true;
  const ChartGeometryInput in = chart_geometry_input(c);
  ASSERT_TRUE(in.groups[0].series[0].labels);
  EXPECT_TRUE(in.groups[0].series[0].labels->showValue);
  EXPECT_FALSE(in.groups[0].series[0].labels->showCategoryName);
  EXPECT_FALSE(in.series[0].labels);
}

// ---- canvas ----------------------------------------------------------------------------

TEST(ChartCanvasTest, EmitsAndBudgets) {
  Sink s;
  ChartCanvas canvas{s.sink};
  // A rectangle without width, one with negative height and an empty path are all refused before
  // anything is counted, so neither a node nor any budget is used.
  chart_emit_rect(canvas, "#112233", 0, 0, 0, 10);
  chart_emit_rect(canvas, "#112233", 0, 0, 10, -1);
  chart_emit_path(canvas, ChartBox{}, {}, "#000000", std::nullopt);
  EXPECT_TRUE(s.sink.nodes.empty());
  EXPECT_EQ(canvas.remaining, kChartPrimitiveBudget);

  // The path is stored in fractions of the box: x runs from 0 to 1 across the 20 px. The box has
  // no height, so y must come out as 0 and not as a division by zero.
  chart_emit_line(canvas, "#000000", 10, 5, 30, 5, 2);
  const ShapePrimitive& line = *shape(s.sink.nodes.back());
  EXPECT_EQ(line.geometry.text(), "line");
  EXPECT_EQ(line.box.h, 0);
  EXPECT_EQ(line.box.objectId, 7u);
  EXPECT_EQ(std::get<model::GeometryPathCommand::Move>(line.path[0].value).y, 0);
  EXPECT_EQ(std::get<model::GeometryPathCommand::Line>(line.path[1].value).x, 1);
  chart_emit_line(canvas, "#000000", 3, 3, 3, 3, 1);  // zero length still draws
  EXPECT_EQ(s.sink.nodes.size(), 2u);

  // Label text is cut at 120 characters before it reaches the measurer.
  const std::string long_label(200, 'x');
  std::string wide;
  // Each of these characters takes two bytes in UTF-8, so the string has 240 bytes but 120
  // characters. It must pass uncut, which shows that the limit counts characters and never splits
  // one.
  for (int i = 0; i < 120; ++i) wide += "\xC3\xA9";
  ChartTextStyle style = chart_text_style(nullptr, 400, 10);
  chart_emit_text(canvas, long_label, style, 0, 0, 0, 100, 0);
  chart_emit_text(canvas, wide, style, 0, 0, 0, 100, 0);
  EXPECT_EQ(s.measurer.requests[0].text, std::string(120, 'x'));
  EXPECT_EQ(s.measurer.requests[1].text, wide);
  // Two lines and two texts were emitted, one unit each; the refused shapes above cost nothing.
  EXPECT_EQ(canvas.remaining, kChartPrimitiveBudget - 4);
}

TEST(ChartCanvasTest, NodeBudgetOfOne) {
  Sink s(1);
  ChartCanvas canvas{s.sink};
  chart_emit_rect(canvas, "#000000", 0, 0, 1, 1);
  EXPECT_EQ(canvas.remaining, kChartPrimitiveBudget - 1);
  chart_emit_rect(canvas, "#000000", 0, 0, 1, 1);
  // The second emit does nothing: the node budget is spent, no node is added.
  EXPECT_EQ(s.sink.nodes.size(), 1u);
  EXPECT_EQ(s.sink.nodeBudget, 0u);
  // The refused emit does not charge the canvas budget either, so both counters stay in step with
  // the nodes really added.
  EXPECT_EQ(canvas.remaining, kChartPrimitiveBudget - 1);
}

TEST(ChartCanvasTest, FirstErrorStopsEverything) {
  Sink s;
  // The first text succeeds and leaves its node; the second one fails and sets the sink's error.
  s.measurer.failAt = 2;
  ChartCanvas canvas{s.sink};
  const ChartTextStyle style = chart_text_style(nullptr, 400, 10);
  chart_emit_text(canvas, "a", style, 0, 0, 0, 10, 0);
  chart_emit_text(canvas, "b", style, 0, 0, 0, 10, 0);
  ASSERT_TRUE(s.sink.error);
  // The error also empties the canvas budget, so loops that watch `remaining` end as well.
  EXPECT_EQ(canvas.remaining, 0u);
  chart_emit_rect(canvas, "#000000", 0, 0, 1, 1);
  // After an error, measuring gives no width and does not ask the measurer: the request count
  // below stays at 2.
  EXPECT_FALSE(chart_measure_label(s.sink, "c", style));
  EXPECT_EQ(s.measurer.requests.size(), 2u);
  EXPECT_EQ(s.sink.nodes.size(), 1u);
}

TEST(ChartCanvasTest, MeasuringIsCachedAndFree) {
  Sink s;
  const ChartTextStyle style = chart_text_style(nullptr, 400, 10);
  EXPECT_EQ(chart_measure_label(s.sink, "abcd", style), 20);
  // The same text in the same style is answered from the cache and sends no second request.
  EXPECT_EQ(chart_measure_label(s.sink, "abcd", style), 20);
  ChartTextStyle bold = style;
  // Weight is part of the cache key. The bold label has the same width here only because the fake
  // ignores weight, yet it must cause its own request.
  bold.weight = 700;
  EXPECT_EQ(chart_measure_label(s.sink, "abcd", bold), 20);
  EXPECT_EQ(s.measurer.requests.size(), 2u);
  EXPECT_EQ(s.measurer.requests[0].color, "#000000");
  // Measuring leaves no trace in the output: it adds no node and takes nothing from the node
  // budget.
  EXPECT_TRUE(s.sink.nodes.empty());
  EXPECT_EQ(s.sink.nodeBudget, 1000000u);
}

TEST(ChartCanvasTest, TextStylesAndColours) {
  ChartTextView v;
  // 500 pt would be about 667 px, so the size is held at its upper limit of 400 px. Likewise 0.5
  // pt, about 0.67 px, is raised to 1 px.
  v.sizePt = 500;
  EXPECT_EQ(chart_text_style(&v, 400, 10).sizePx, 400);
  v.sizePt = 0.5;
  EXPECT_EQ(chart_text_style(&v, 400, 10).sizePx, 1);
  // A negative size is treated as not given, so the default of 10 px applies and not the lower
  // limit of 1.
  v.sizePt = -3;
  EXPECT_EQ(chart_text_style(&v, 400, 10).sizePx, 10);
  v.color = "00FF00";
  // An explicit false overrides the default weight of 600 passed below and gives 400.
  v.bold = false;
  const ChartTextStyle s = chart_text_style(&v, 600, 13);
  EXPECT_EQ(s.color, "#00FF00");
  EXPECT_EQ(s.weight, 400);
  EXPECT_EQ(s.font, "Calibri, sans-serif");
  EXPECT_EQ(chart_color_text(""), "#");
  // Only a missing # is added; three-digit colours are not expanded to six.
  EXPECT_EQ(chart_color_text("#abc"), "#abc");

  EXPECT_EQ(color_parse_hex_rgb("#aBcDeF"), (std::array<uint8_t, 3>{0xAB, 0xCD, 0xEF}));
  // Each pair is read as a number that may carry a sign, so "+1" counts as 1.
  EXPECT_EQ(color_parse_hex_rgb("+1+2+3"), (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_FALSE(color_parse_hex_rgb("#12345"));
  // Six bytes long, but the last is no hex digit, so the length alone does not make a colour.
  EXPECT_FALSE(color_parse_hex_rgb("12345\xC3"));
}

TEST(ChartCanvasTest, SeriesBudget) {
  // Six more series than the budget of 1024 allows; the surplus is left out without an error.
  std::vector<ChartSeriesView> views(1030);
  views[0].points.resize(3);
  // Overrides 0 and 2 both name point 5, while override 1 has no index. Of the duplicates, only
  // the first is kept in `indexed`.
  views[0].points[0].hasIndex = true;
  views[0].points[0].index = 5;
  views[0].points[2].hasIndex = true;
  views[0].points[2].index = 5;
  ChartBudget budget;
  const auto plotted = chart_budget_series(views, budget);
  EXPECT_EQ(plotted.size(), 1024u);
  EXPECT_EQ(budget.series, 0u);
  ASSERT_EQ(plotted[0].indexed.size(), 1u);
  EXPECT_EQ(plotted[0].indexed[0].second, 0u);
  // The number is a position in the point list. The override for point 5 stands at position 0,
  // ahead of this one at 1, so the lookup for point 5 gives `points[0]`.
  EXPECT_EQ(plotted[0].firstUnindexed, 1u);
  // The override without an index comes first in list order for point 5.
  EXPECT_EQ(chart_point_override(plotted[0], 5), &views[0].points[0]);
  // Point 9 has no override of its own, so the one without an index applies to it.
  EXPECT_EQ(chart_point_override(plotted[0], 9), &views[0].points[1]);
}

// ---- contexts --------------------------------------------------------------------------

TEST(ChartContextTest, StackIntervalsAndColours) {
  std::vector<double> a{3}, b{-2}, c{4};
  std::vector<ChartSeriesView> views(3);
  views[0].values = a;
  views[1].values = b;
  views[2].values = c;
  ChartBudget budget;
  ChartPlotGroupView group;
  ChartPlotContext ctx;
  ctx.group = &group;
  // The plotted series refer to `views` and do not copy them. Later changes to the views are seen
  // through `ctx`, and `views` must neither grow nor go away while `ctx` is used.
  ctx.series = chart_budget_series(views, budget);
  group.grouping = "stacked";
  auto iv = chart_stack_intervals(ctx, 0);
  // Positive and negative values stack apart from each other. With 3, -2 and 4 the series run from
  // 0 to 3, from 0 to -2 and from 3 to 7, so the negative one does not pull the last one down.
  EXPECT_EQ(iv[1].start, 0);
  EXPECT_EQ(iv[1].end, -2);
  EXPECT_EQ(iv[2].start, 3);
  EXPECT_EQ(iv[2].end, 7);
  std::vector<double> p1{1}, p2{-1}, p3{2};
  views[0].values = p1, views[1].values = p2, views[2].values = p3;
  group.grouping = "percentStacked";
  // The share is taken of the sum of magnitudes, 1 + 1 + 2 = 4, not of the plain sum 2. That gives
  // 0.25, -0.25 and, on top of the first, 0.25 to 0.75.
  iv = chart_stack_intervals(ctx, 0);
  EXPECT_EQ(iv[0].end, 0.25);
  EXPECT_EQ(iv[1].end, -0.25);
  EXPECT_EQ(iv[2].start, 0.25);
  EXPECT_EQ(iv[2].end, 0.75);
  // Point 5 lies beyond the values of every series and stacks as zero.
  EXPECT_EQ(chart_stack_intervals(ctx, 5)[2].end, 0);

  // Number 9 gets the same colour as the second legend entry in the legend tests, so the palette
  // wraps round instead of running out.
  EXPECT_EQ(chart_series_color(ctx.series[0], 0, 9), "#ED7D31");
  // A colour set on the series wins over the palette.
  views[0].color = "00FF00";
  EXPECT_EQ(chart_series_color(ctx.series[0], 0, 9), "#00FF00");
}

TEST(ChartContextTest, StackRunnerMatchesStackIntervals) {
  // The rows differ in length and hold a NaN, a zero and mixed signs. The runner below is made for
  // six points, so the last point has no value in any row.
  const std::vector<std::vector<double>> data{{3, -1.5, NAN, 0.1, 7}, {-2, 4, 1, 0.2}, {4, 0, -3, 0.7, 1e-3}};
  std::vector<ChartSeriesView> views(data.size());
  for (size_t i = 0; i < data.size(); ++i) views[i].values = data[i];
  ChartBudget budget;
  ChartPlotGroupView group;
  ChartPlotContext ctx;
  ctx.group = &group;
  ctx.series = chart_budget_series(views, budget);
  for (const char* grouping : {"stacked", "percentStacked"}) {
    group.grouping = grouping;
    ChartStackRunner runner(ctx, 6);
    for (size_t s = 0; s < views.size(); ++s) {
      // The runner goes series by series over all points, while `chart_stack_intervals` gives all
      // series at one point. The runner carries the running sums, so it must be advanced once for
      // each series, in order.
      const std::vector<ChartStackInterval>& got = runner.next_series();
      for (uint64_t k = 0; k < 6; ++k) {
        const ChartStackInterval want = chart_stack_intervals(ctx, k)[s];
        // The comparison is exact on purpose. Sums such as 0.1 + 0.2 + 0.7 depend on the order of
        // addition, so both ways must add the series in the same order.
        EXPECT_EQ(got[k].start, want.start) << grouping << " " << s << " " << k;
        EXPECT_EQ(got[k].end, want.end) << grouping << " " << s << " " << k;
      }
    }
  }
}

// ---- layout ----------------------------------------------------------------------------

TEST(ChartLayout, BackgroundFills) {
  std::vector<std::string> red_blue{"#FF0000", "#0000FF"};
  std::vector<std::string> half{"#FF000080", "#0000FF80"};
  ChartFillView f;
  // A fill left at its default kind gives no colour at all, unlike an unsupported fill, which
  // becomes white.
  EXPECT_FALSE(chart_background_color(f));
  f.kind = ChartFillView::Kind::Unsupported;
  EXPECT_EQ(chart_background_color(f), "#FFFFFF");
  f.kind = ChartFillView::Kind::Pattern;
  f.foreground = "#FF0000";
  f.background = "#0000FF";
  // A pattern is shown as the mean of its two colours. Red averages 255 and 0 to 127.5, which is
  // cut to 127, or 7F, and not rounded up to 80.
  EXPECT_EQ(chart_background_color(f), "#7F007F");
  // A background that cannot be read is left out of the mean, so the foreground is used unchanged.
  f.background = "bad";
  EXPECT_EQ(chart_background_color(f), "#FF0000");
  f.kind = ChartFillView::Kind::Gradient;
  f.colors = red_blue;
  EXPECT_EQ(chart_background_color(f), "#7F007F");
  f.colors = half;
  // Alpha is averaged like the colour channels and written only when the stops carry it.
  EXPECT_EQ(chart_background_color(f), "#7F007F80");
}

TEST(ChartLayout, TitleSizeIsCappedByTheFrame) {
  model::ChartSpace c = single_group("column", {series("S", {"a"}, {1})});
  c.title = "Title";
  model::ChartTextProperties big;
  // 30 pt is 40 px, which would fill most of the 60 px high frame.
  big.sizePt = 30;
  c.titleText = big;
  const ChartGeometryInput in = chart_geometry_input(c);
  Sink s;
  chart_build_geometry(in, ChartBox{0, 0, 400, 60}, s.sink);
  ASSERT_FALSE(s.measurer.requests.empty());
  // Taking the first request works because the title is laid out before any other text of the
  // chart.
  const text::TextLabelRequest& title = s.measurer.requests.front();
  EXPECT_EQ(title.text, "Title");
  // The frame leaves just under 7 px of the 40 asked for. The value is compared exactly, so even
  // reordering the arithmetic of the size formula can break this test.
  EXPECT_EQ(title.sizePx, 6.967213114754099);
  EXPECT_EQ(title.weight, 600);
  EXPECT_TRUE(title.centered);
}

TEST(ChartLayout, ManualPlotLayoutHasAMinimumSize) {
  model::ChartSpace c = single_group("column", {series("S", {"a"}, {1})});
  // 1% of the 400 x 300 frame would be 4 x 3 px; the plot is raised to 24 px in both directions.
  c.plotLayout = model::ChartManualLayout{0, 0, 0.01, 0.01};
  c.legend = model::ChartLegend{};
  // A hidden legend takes no room, so only the manual layout decides the size of the plot.
  c.legend->visible = false;
  Sink s;
  chart_build_geometry(chart_geometry_input(c), ChartBox{0, 0, 400, 300}, s.sink);
  // The bottom edge of the plot runs from (0, 24) to (24, 24).
  bool found = false;
  for (const DisplayPrimitive& n : s.sink.nodes) {
    const ShapePrimitive* sh = n.shape();
    if (sh && sh->geometry.text() == "line" && sh->box.h == 0 && sh->box.y == 24 && sh->box.x == 0) {
      EXPECT_EQ(sh->box.w, 24);
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST(ChartLayout, GroupCapAndErrorsAndFrameClamp) {
  model::ChartSpace c;
  c.chartType = "column";
  for (int i = 0; i < 70; ++i) {
    model::ChartPlotGroup g;
    g.chartType = "column";
    g.series.push_back(series("S", {"a"}, {1}));
    c.plotGroups.push_back(g);
  }
  const ChartGeometryInput in = chart_geometry_input(c);
  ChartBudget budget;
  // Groups beyond the 64th are dropped without an error.
  EXPECT_EQ(chart_plot_contexts(in, budget).size(), 64u);

  // A layout error while drawing the title leaves the nodes before it and adds none after.
  model::ChartSpace t = single_group("column", {series("S", {"a"}, {1})});
  t.title = "T";
  t.fill = model::ChartFill{model::ChartFill::Solid{"#FFFFFF"}};
  Sink s;
  s.measurer.failAt = 1;
  chart_build_geometry(chart_geometry_input(t), ChartBox{0, 0, 400, 300}, s.sink);
  EXPECT_TRUE(s.sink.error);
  // The background is drawn before the title, so it is the one node that remains.
  EXPECT_EQ(s.sink.nodes.size(), 1u);
  EXPECT_EQ(s.measurer.requests.size(), 1u);

  // The frame is clamped to ±1e9, and a NaN width is 0: no background then.
  Sink far;
  chart_build_geometry(chart_geometry_input(t), ChartBox{5e9, 0, 100, 300}, far.sink);
  ASSERT_TRUE(shape(far.sink.nodes.front()));
  // Boxes store floats, so the limit is compared as a float too.
  EXPECT_EQ(shape(far.sink.nodes.front())->box.x, 1e9f);
  EXPECT_EQ(fill_of(far.sink.nodes.front()), "#FFFFFF");
  Sink nan;
  chart_build_geometry(chart_geometry_input(t), ChartBox{0, 0, NAN, 300}, nan.sink);
  for (const DisplayPrimitive& n : nan.sink.nodes) EXPECT_NE(fill_of(n), "#FFFFFF");
}

TEST(ChartLayout, PrimitiveBudgetEndsDrawingSilently) {
  // More points than the canvas may draw, while the sink's own budget of 1000000 nodes is not
  // reached. The canvas budget is thus what ends the drawing.
  std::vector<double> values(150000, 1.0);
  model::ChartSpace c = single_group("line", {series("S", {}, values)});
  Sink s;
  chart_build_geometry(chart_geometry_input(c), ChartBox{0, 0, 800, 600}, s.sink);
  // Running out of budget is no failure: the chart stays cut off, and the sink reports no error.
  EXPECT_FALSE(s.sink.error);
  EXPECT_EQ(s.sink.nodes.size(), kChartPrimitiveBudget);
}

TEST(ChartAxesTest, Insets) {
  Sink s;
  ChartCanvas canvas{s.sink};
  const ChartPlotInsets none = chart_measure_axis_insets(canvas, nullptr, 400);
  EXPECT_EQ(none.left, 14.1);
  EXPECT_EQ(none.bottom, 14.1);
  EXPECT_EQ(none.rightWithLegend, 0);

  // A category label of two lines: bottom = 2.2 sC + g(sC) + 9.5.
  model::ChartSpace col = single_group("column", {series("S", {"a\nb"}, {3, 7, 12})});
  ChartGeometryInput in = chart_geometry_input(col);
  ChartBudget budget;
  auto contexts = chart_plot_contexts(in, budget);
  ChartPlotInsets i = chart_measure_axis_insets(canvas, &contexts[0], 400);
  // With text of 10 px this is 22 + 13 + 9.5; the same gap of 13 appears in the left inset below.
  EXPECT_EQ(i.bottom, 44.5);
  // Value labels 0 .. 14: the widest, "14", is 10 px wide.
  EXPECT_EQ(i.left, 10 + 9.5 + 13);
  EXPECT_EQ(i.top, 4.6);

  ChartAxisView hidden;
  hidden.kind = ChartAxisKind::Value;
  hidden.hidden = true;
  contexts[0].valueAxis = &hidden;
  contexts[0].valueAxisTitle = "Value";
  i = chart_measure_axis_insets(canvas, &contexts[0], 400);
  // A hidden axis needs no room for labels. What remains is the 14.1 px of a chart without axes
  // plus one line for the title, 1.4 times its 10 px size.
  EXPECT_EQ(i.left, 1.4 * 10 + 14.1);
  EXPECT_EQ(i.top, 4.6);

  // Horizontal bars: the last value label's half width overhangs on the right.
  model::ChartSpace bar = single_group("bar", {series("S", {"a"}, {3, 7, 12})});
  in = chart_geometry_input(bar);
  ChartBudget b2;
  contexts = chart_plot_contexts(in, b2);
  ChartAxisView fmt;
  fmt.kind = ChartAxisKind::Value;
  // The long format makes the overhang visible: the last label, "14.00000", has 8 characters and
  // is 40 px wide, so 20 px reach past the plot.
  fmt.numberFormat = "0.00000";
  contexts[0].valueAxis = &fmt;
  i = chart_measure_axis_insets(canvas, &contexts[0], 400);
  EXPECT_EQ(i.rightWithLegend, 20);
  // Without a legend at its side, the plot adds 4.6 px to the overhang of 20.
  EXPECT_EQ(i.right, 24.6);
}

TEST(ChartAxesTest, ValueAxisDrawing) {
  model::ChartSpace col = single_group("column", {series("S", {"a"}, {3, 7, 12})});
  const ChartGeometryInput in = chart_geometry_input(col);
  ChartBudget budget;
  auto contexts = chart_plot_contexts(in, budget);
  // Finds the lines of one stroke colour. It reads the stroke without a check, so it expects every
  // line the axis draws to have one.
  auto lines = [](const Sink& s, std::string_view colour) {
    std::vector<const ShapePrimitive*> out;
    for (const DisplayPrimitive& n : s.sink.nodes) {
      const ShapePrimitive* sh = n.shape();
      if (sh && sh->geometry.text() == "line" && sh->stroke->color == colour) out.push_back(sh);
    }
    return out;
  };
  const ChartPlotRect rect{100, 0, 200, 100, 0};

  // Without an axis view: gridlines at every tick, labels, the two edges, no tick marks.
  Sink plain;
  ChartCanvas c1{plain.sink};
  chart_draw_value_axis(c1, contexts[0], rect);
  // The ticks run from 0 to 14 in steps of 2, which makes eight.
  EXPECT_EQ(lines(plain, "#D9D9D9").size(), 8u);
  EXPECT_EQ(lines(plain, "#666666").size(), 2u);
  // The labels are drawn from the top of the axis downwards, so the highest value comes first.
  EXPECT_EQ(texts(plain.sink.nodes).front(), "14");

  ChartAxisView axis;
  axis.kind = ChartAxisKind::Value;
  // Once an axis view is given, major gridlines must be asked for. This one does not, so the grey
  // lines of the plain case disappear.
  axis.majorTickMark = "cross";
  axis.minorGridlines = true;  // without minorUnit: no minor gridlines
  // The width is in EMU, 9525 to a pixel: 190500 would be 20 px, and the check below finds it held
  // at 16.
  axis.line = ChartLineView{190500.0, "#FF0000", false};
  contexts[0].valueAxis = &axis;
  Sink marked;
  ChartCanvas c2{marked.sink};
  chart_draw_value_axis(c2, contexts[0], rect);
  EXPECT_TRUE(lines(marked, "#D9D9D9").empty());
  const auto dark = lines(marked, "#666666");
  ASSERT_EQ(dark.size(), 9u);  // eight cross marks and the bottom edge
  // A cross mark is 7 px long and centred on the axis at x = 100, so it runs from 96.5 to 103.5.
  EXPECT_EQ(dark[0]->box.x, 96.5f);
  EXPECT_EQ(dark[0]->box.w, 7);
  const auto red = lines(marked, "#FF0000");
  ASSERT_EQ(red.size(), 1u);
  EXPECT_EQ(red[0]->stroke->width, 16);
  axis.line = ChartLineView{std::nullopt, std::nullopt, true};
  // The context still points to `axis`, so these changes act on the next drawing. Hiding removes
  // the labels and also the cross marks, although the mark type is still set.
  axis.hidden = true;
  Sink hidden;
  ChartCanvas c3{hidden.sink};
  chart_draw_value_axis(c3, contexts[0], rect);
  EXPECT_TRUE(texts(hidden.sink.nodes).empty());
  EXPECT_EQ(lines(hidden, "#666666").size(), 1u);  // the category edge only
}

// ---- legend ----------------------------------------------------------------------------

TEST(ChartLegendTest, Entries) {
  std::vector<std::string> cats;
  std::vector<double> values;
  // Twelve slices against a limit of eight legend entries: the last four are left out.
  for (int i = 0; i < 12; ++i) {
    cats.push_back("c" + std::to_string(i));
    values.push_back(i + 1);
  }
  model::ChartSpace pie = single_group("pie", {series("S", cats, values)});
  auto entries = chart_legend_entries(chart_geometry_input(pie));
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[1].label, "c1");
  EXPECT_EQ(entries[1].color, "#ED7D31");

  model::ChartSpace two;
  two.chartType = "column";
  for (int g = 0; g < 2; ++g) {
    model::ChartPlotGroup group;
    group.chartType = g == 0 ? "column" : "line";
    group.series.push_back(series(std::nullopt, {"a"}, {1}));
    two.plotGroups.push_back(group);
  }
  entries = chart_legend_entries(chart_geometry_input(two));
  ASSERT_EQ(entries.size(), 2u);
  // Unnamed series are numbered across the whole chart, not afresh in each group, so the line
  // series is number 2.
  EXPECT_EQ(entries[0].label, "Series 1");
  EXPECT_EQ(entries[1].label, "Series 2");

  // A column group with a single series gets one entry for each category. A second series turns
  // this into one entry for each series, hence 3 and then 2.
  model::ChartSpace vary = single_group("column", {series("S", {"a", "b", "c"}, {1, 2, 3})});
  EXPECT_EQ(chart_legend_entries(chart_geometry_input(vary)).size(), 3u);
  vary.plotGroups[0].series.push_back(series("T", {"a", "b", "c"}, {1, 2, 3}));
  EXPECT_EQ(chart_legend_entries(chart_geometry_input(vary)).size(), 2u);
}

TEST(ChartLegendTest, Wrapping) {
  Sink s;
  const ChartTextStyle style = chart_text_style(nullptr, 400, 10);
  // 30 px hold six characters. The space after "cd" counts towards the width and stays at the end
  // of the first line.
  EXPECT_EQ(chart_wrap_label("ab cd ef", style, s.sink, 30), (std::vector<std::string>{"ab cd ", "ef"}));
  // A word without a space is broken where the width ends, after four characters of 5 px.
  EXPECT_EQ(chart_wrap_label("abcdefgh", style, s.sink, 20), (std::vector<std::string>{"abcd", "efgh"}));
  // An empty label still gives one line, so callers can count on at least one.
  EXPECT_EQ(chart_wrap_label("", style, s.sink, 20), (std::vector<std::string>{""}));
  // The width is no limit here, so the single line shows that the text is cut to 120 characters
  // before wrapping.
  const auto lines = chart_wrap_label(std::string(200, 'a'), style, s.sink, 1e6);
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(120, 'a')}));
}

TEST(ChartLegendTest, RoomAndOrder) {
  model::ChartSpace c = single_group("column", {series("A", {"a"}, {1}), series("B", {"a"}, {2})});
  c.plotGroups[0].grouping = "stacked";
  c.legend = model::ChartLegend{};
  const ChartGeometryInput in = chart_geometry_input(c);
  const ChartTextStyle style = chart_text_style(nullptr, 400, 10);
  Sink s;
  ChartLegendInputs li;
  li.W = 400, li.H = 300;
  li.plotTakesAxes = true;
  ChartLegend lg = chart_legend_layout(in, li, style, s.sink);
  ASSERT_EQ(lg.items.size(), 2u);
  EXPECT_EQ(lg.items[0].lines[0], "B");  // stacked columns list the top series first
  EXPECT_GT(lg.R, 0);

  model::ChartSpace narrow = c;
  narrow.legend->position = "top";
  // A frame 20 px wide has no room for an entry, and the legend is given up instead of
  // overflowing.
  lg = chart_legend_layout(chart_geometry_input(narrow), ChartLegendInputs{0, 0, 20, 300}, style, s.sink);
  EXPECT_TRUE(lg.rows.empty());

  narrow.legend->position = "bottom";
  // An overlaid legend is still laid out and has rows, but it reserves no height, so the plot
  // keeps the whole frame.
  narrow.legend->overlay = true;
  li.W = 400;
  lg = chart_legend_layout(chart_geometry_input(narrow), li, style, s.sink);
  EXPECT_FALSE(lg.rows.empty());
  EXPECT_EQ(lg.Lh, 0);
  // `narrow` is a copy, so `c` still has its default position; only its visibility changes here.
  c.legend->visible = false;
  lg = chart_legend_layout(chart_geometry_input(c), li, style, s.sink);
  EXPECT_FALSE(lg.visible);
  EXPECT_EQ(lg.R, 0);
}

// ---- data labels -----------------------------------------------------------------------

struct LabelCase {
  std::vector<double> values{12, NAN, 3};
  // Only the first point has a bubble size, and it is negative; points 1 and 2 have none.
  std::vector<double> bubbles{-4};
  std::vector<std::string> cats{"North", "Q1", "East"};
  ChartSeriesView view;
  ChartPlotContext ctx;
  ChartTextView text;
  Sink s;
  ChartCanvas canvas{s.sink};

  LabelCase(ChartLabelSettings settings) {
    view.values = values;
    view.bubbleSizes = bubbles;
    view.categories = cats;
    view.labels = settings;
    ChartBudget budget;
    // The context refers to `view`, so label settings changed later are seen. Point overrides are
    // sorted out here, however, and adding one calls for a new run of `chart_budget_series`.
    ctx.series = chart_budget_series(std::span<const ChartSeriesView>(&view, 1), budget);
    ctx.text = &text;
  }
  std::vector<std::string> draw(uint64_t i, double v_override = NAN, double total = 0) {
    // NaN stands for "keep the value", so a missing value cannot be set this way. The view refers
    // to `values`, so writing there is enough.
    if (!std::isnan(v_override)) values[i] = v_override;
    chart_draw_data_label(canvas, ctx, ctx.series[0], 0, i, 0, 100, 50, 48, total);
    return texts(s.sink.nodes);
  }
};

TEST(ChartDataLabelsTest, Texts) {
  ChartLabelSettings both;
  both.showValue = both.showCategoryName = true;
  EXPECT_EQ(LabelCase(both).draw(0), (std::vector<std::string>{"North, 12"}));

  ChartLabelSettings value;
  value.showValue = true;
  EXPECT_EQ(LabelCase(value).draw(0, 0.26), (std::vector<std::string>{"0.3"}));
  // 0.25 is exact in binary and lies midway between 0.2 and 0.3. The tie goes to the even digit,
  // while 0.26 above rounds up.
  EXPECT_EQ(LabelCase(value).draw(0, 0.25), (std::vector<std::string>{"0.2"}));
  value.numberFormat = "0.0%";
  // A percent format multiplies by 100 before it rounds: 0.26 becomes 26.0%.
  EXPECT_EQ(LabelCase(value).draw(0, 0.26), (std::vector<std::string>{"26.0%"}));
  EXPECT_TRUE(LabelCase(value).draw(1).empty());  // a missing value draws no label

  ChartLabelSettings percent;
  percent.showPercent = true;
  EXPECT_EQ(LabelCase(percent).draw(0, 3, 12), (std::vector<std::string>{"25%"}));
  // A total of zero gives 0% instead of a division by zero.
  EXPECT_EQ(LabelCase(percent).draw(0, 3, 0), (std::vector<std::string>{"0%"}));

  ChartLabelSettings bubble;
  bubble.showBubbleSize = true;
  // Negative bubble sizes are shown as 0, and so is a size missing from the list, as for point 2.
  EXPECT_EQ(LabelCase(bubble).draw(0), (std::vector<std::string>{"0"}));
  EXPECT_EQ(LabelCase(bubble).draw(2), (std::vector<std::string>{"0"}));

  ChartLabelSettings key;
  // The legend key alone has no text to show, so no label is drawn.
  key.showLegendKey = true;
  LabelCase only_key(key);
  only_key.draw(0);
  EXPECT_TRUE(only_key.s.sink.nodes.empty());
}

TEST(ChartDataLabelsTest, RunsLinesAndPlacement) {
  // Fields are replaced by the data of the point and plain text is kept. With value 5 and category
  // "Q1" this gives "5 of Q1"; the unknown field adds nothing.
  std::vector<model::ChartLabelRun> runs{{model::ChartLabelRun::Kind::Field, "VALUE"},
                                         {model::ChartLabelRun::Kind::Text, " of "},
                                         {model::ChartLabelRun::Kind::Field, "CATEGORYNAME"},
                                         {model::ChartLabelRun::Kind::Field, "OTHER"}};
  LabelCase c{ChartLabelSettings{}};
  // The series has no label settings now, so the label comes from the point's own runs alone.
  c.view.labels.reset();
  c.values[1] = 5;
  ChartPointOverride o;
  o.hasIndex = true;
  o.index = 1;
  o.labelRuns = &runs;
  c.view.points.push_back(o);
  ChartBudget budget;
  c.ctx.series = chart_budget_series(std::span<const ChartSeriesView>(&c.view, 1), budget);
  EXPECT_EQ(c.draw(1), (std::vector<std::string>{"5 of Q1"}));

  LabelCase lines{ChartLabelSettings{}};
  ChartPointOverride text;
  text.hasIndex = true;
  text.index = 0;
  // Custom text is split at line breaks and each line is trimmed. It is drawn although no label
  // flag is set.
  text.labelText = "a\n b ";
  lines.view.points.push_back(text);
  lines.ctx.series = chart_budget_series(std::span<const ChartSeriesView>(&lines.view, 1), budget);
  EXPECT_EQ(lines.draw(0), (std::vector<std::string>{"a", "b"}));
  // The two lines are 12 px apart and lie evenly around the anchor at y = 50, at 44 and 56.
  EXPECT_EQ(lines.s.measurer.requests[0].baselineY, 44);
  EXPECT_EQ(lines.s.measurer.requests[1].baselineY, 56);

  ChartLabelSettings top;
  top.showValue = true;
  top.position = "t";
  LabelCase placed(top);
  chart_draw_point_label(placed.canvas, placed.ctx, placed.ctx.series[0], 0, 0, 100, 50, 7, 0);
  ASSERT_EQ(placed.s.measurer.requests.size(), 1u);
  // The box is 48 px wide and centred on the point at x = 100, so it starts at 76. The position
  // "t" puts the baseline 9 px above the point's y of 50.
  EXPECT_EQ(placed.s.measurer.requests[0].x, 76);
  EXPECT_EQ(placed.s.measurer.requests[0].baselineY, 41);
  EXPECT_TRUE(placed.s.measurer.requests[0].centered);
  EXPECT_EQ(placed.s.measurer.requests[0].width, 48);
}

// ---- plots -----------------------------------------------------------------------------

TEST(ChartPlots, BarGeometry) {
  std::vector<ChartSeriesView> views(1);
  ChartBudget budget;
  ChartPlotGroupView g;
  ChartPlotContext ctx;
  ctx.group = &g;
  ctx.series = chart_budget_series(views, budget);
  // Three categories share 300 px. The default gap is 1.5 bar widths, so the bar is 100 / 2.5 = 40
  // px wide, and the remaining 60 px are split into 30 on each side.
  ChartBarGeometry b = chart_bar_geometry(ctx, 3, 300);
  EXPECT_EQ(b.categoryWidth, 100);
  EXPECT_EQ(b.barWidth, 40);
  EXPECT_EQ(b.offset, 30);
  EXPECT_EQ(b.step, 40);
  // The gap width stops at 500, so 600 must give the same bar.
  g.gapWidth = 600;
  const ChartBarGeometry wide = chart_bar_geometry(ctx, 3, 300);
  g.gapWidth = 500;
  EXPECT_EQ(wide.barWidth, chart_bar_geometry(ctx, 3, 300).barWidth);
  g.gapWidth = 0;
  g.overlap = -150;
  std::vector<ChartSeriesView> many(50);
  ctx.series = chart_budget_series(many, budget);
  // 100 categories in 30 px leave 0.3 px for 50 bars with space between them; the width is held at
  // 0.5 px so that the bars do not vanish.
  b = chart_bar_geometry(ctx, 100, 30);
  EXPECT_EQ(b.barWidth, 0.5);
}

TEST(ChartPlots, ZeroColumnIsOnePixelHigh) {
  model::ChartSpace c = single_group("column", {series("S", {"a", "b"}, {0, 5}, "00FF00")});
  const ChartGeometryInput in = chart_geometry_input(c);
  ChartBudget budget;
  const auto contexts = chart_plot_contexts(in, budget);
  Sink s;
  ChartCanvas canvas{s.sink};
  chart_build_plot(canvas, contexts[0], ChartPlotRect{0, 0, 200, 100, 0}, ChartBox{});
  std::vector<const ShapePrimitive*> columns;
  for (const DisplayPrimitive& n : s.sink.nodes) {
    // The series colour tells the columns from the other filled shapes of the plot.
    if (fill_of(n) == "#00FF00") columns.push_back(n.shape());
  }
  ASSERT_EQ(columns.size(), 2u);
  // The zero value still gets a box 1 px high, which starts on the zero line at the bottom of the
  // plot.
  EXPECT_EQ(columns[0]->box.h, 1);
  EXPECT_EQ(columns[0]->box.y, 100);
}

TEST(ChartPlots, PieSlicesAndLabels) {
  // The values add up to 4, so the labels are 25%, 25% and 50%.
  model::ChartSpace c = single_group("pie", {series("S", {"a", "b", "c"}, {1, 1, 2})});
  model::ChartDataLabels dl;
  dl.showPercent = true;
  c.plotGroups[0].series[0].dataLabels = dl;
  const ChartGeometryInput in = chart_geometry_input(c);
  ChartBudget budget;
  const auto contexts = chart_plot_contexts(in, budget);
  Sink s;
  ChartCanvas canvas{s.sink};
  chart_build_plot(canvas, contexts[0], ChartPlotRect{}, ChartBox{0, 0, 200, 200});
  EXPECT_EQ(texts(s.sink.nodes), (std::vector<std::string>{"25%", "25%", "50%"}));
  const ShapePrimitive* first = s.sink.nodes[0].shape();
  ASSERT_TRUE(first);
  EXPECT_EQ(fill_of(s.sink.nodes[0]), "#4472C4");
  // The first slice runs from 12 o'clock to 3 o'clock: its last outer point is at (1, 0.5).
  const auto& last = std::get<model::GeometryPathCommand::Line>(first->path[first->path.size() - 2].value);
  // The path is in fractions of the whole circle's box, not of the slice's own extent: 3 o'clock
  // is at the right edge, halfway down.
  EXPECT_NEAR(last.x, 1, 1e-12);
  EXPECT_NEAR(last.y, 0.5, 1e-12);
  EXPECT_EQ(chart_sector_path(0, 0, 1, 0, 0, 2 * std::numbers::pi).size(), 51u);
  // The number of arc steps grows with the angle, but even a tiny slice keeps enough of them for a
  // closed shape.
  EXPECT_EQ(chart_sector_path(0, 0, 1, 0, 0, 0.001).size(), 5u);
}

TEST(ChartPlots, LinesDrawMissingValuesAtZeroAndMarkers) {
  model::ChartSpace c = single_group("line", {series("S", {"a", "b", "c"}, {1, NAN, 3}, "#123456")});
  c.plotGroups[0].marker = false;
  const ChartGeometryInput in = chart_geometry_input(c);
  ChartBudget budget;
  const auto contexts = chart_plot_contexts(in, budget);
  Sink s;
  ChartCanvas canvas{s.sink};
  chart_build_plot(canvas, contexts[0], ChartPlotRect{0, 0, 300, 100, 0}, ChartBox{});
  std::vector<const ShapePrimitive*> segments;
  for (const DisplayPrimitive& n : s.sink.nodes) {
    const ShapePrimitive* sh = n.shape();
    if (sh && sh->stroke && sh->stroke->color == "#123456") segments.push_back(sh);
  }
  // The NaN does not break the line: both segments exist and meet at the middle point, drawn as 0.
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0]->box.y + segments[0]->box.h, 100);  // through 0 at the bottom
  EXPECT_EQ(segments[0]->stroke->width, 2);

  EXPECT_EQ(chart_point_marker_symbol(contexts[0].series[0], 0, 1), kMarkerSquare);
  model::ChartSeries m = series("S", {}, {1});
  // "none" is no drawable symbol and maps to `kMarkerOther`; the size of 100 is more than a marker
  // may have and comes out as 96.
  m.marker = model::ChartMarker{std::string("none"), 100.0, std::nullopt};
  const ChartSeriesView mv = chart_series_geometry_view(m, nullptr);
  // The plotted series only points to `mv`, which must outlive it. The empty parts mean no point
  // overrides.
  ChartPlottedSeries mp{&mv, {}, {}};
  EXPECT_EQ(chart_point_marker_symbol(mp, 0, 0), kMarkerOther);
  EXPECT_EQ(chart_point_marker_size(mp, 0).first, 96);
}

// ---- scene -----------------------------------------------------------------------------

TEST(ChartSceneTest, Captions) {
  model::ChartSpace empty;
  empty.chartType = "Bar";
  // A missing title and empty lists still give a complete caption.
  EXPECT_EQ(chart_caption(empty), "Untitled chart, column chart, 0 series, 0 categories");
  // Five categories but four values: the caption counts the category list.
  model::ChartSpace one = single_group("ofPie", {series("S", {"a", "b", "c", "d", "e"}, {1, 2, 3, 4})});
  one.title = "Sales";
  EXPECT_EQ(chart_caption(one), "Sales, pie chart, 1 series, 5 categories");
  // A second plot group makes it a combo chart, even though both groups have the same type.
  one.plotGroups.push_back(one.plotGroups[0]);
  EXPECT_EQ(chart_caption(one).find("combo chart") != std::string::npos, true);
}

TEST(ChartSceneTest, ChartPrimitiveAndBudget) {
  model::ChartPart part;
  part.partPath = "/ppt/charts/chart1.xml";
  part.chart = single_group("column", {series("S", {"a"}, {1})});
  part.chart.legend = model::ChartLegend{};
  part.chart.legend->visible = false;
  SceneBuilder scene;
  scene.chartPrimitiveBudget = 0;
  SceneNodeBox node;
  node.objectId = 3;
  node.key = "k";
  node.w = 400, node.h = 300;
  // No budget: the chart keeps its label and has no nodes, and no text is laid out.
  ASSERT_TRUE(scene_push_chart(scene, node, part));
  // This refers into `scene.primitives`, so it is read before the next push, which may move the
  // elements.
  const auto& chart = std::get<render::ChartPrimitive>(scene.primitives.back().value);
  EXPECT_EQ(chart.label, "Untitled chart, column chart, 1 series, 1 categories");
  EXPECT_TRUE(chart.primitives.empty());
  // With budget but no font store the chart fails the slide.
  scene.chartPrimitiveBudget = 100000;
  // Now the chart is really built and needs text. The scene has no fonts, and the error is passed
  // to the caller instead of leaving an empty chart.
  auto failed = scene_push_chart(scene, node, part);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, SceneError::Kind::NoFont);
}

TEST(ChartSceneTest, FindsChartsByPartAndTheme) {
  model::PptxPackage package;
  model::ChartPart a;
  a.partPath = "/c.xml";
  a.themePartPath = "/t1.xml";
  package.charts.push_back(a);
  SceneBuilder scene;
  scene.package = &package;
  scene.themePartPath = "/t1.xml";
  // The result points into the package's own list, so `charts` must not grow while it is in use.
  EXPECT_EQ(scene_find_chart(scene, std::string("/c.xml")), &package.charts[0]);
  EXPECT_EQ(scene_find_chart(scene, std::nullopt), nullptr);
  SceneBuilder other;
  other.package = &package;
  // The part path is the same, but the theme differs. Both must match, since one chart part can
  // look different under another theme.
  other.themePartPath = "/t2.xml";
  EXPECT_EQ(scene_find_chart(other, std::string("/c.xml")), nullptr);
}

}  // namespace
}  // namespace qp::render::chart
