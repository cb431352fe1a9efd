/*
 * Checks how chart markup becomes a ChartSpace: the chart type, series, axes, title, legend, plot
 * layout, fills and automatic point colours. Small string builders write XML pieces, the fixture
 * wraps them into a document, and the parsed result is compared field by field or as JSON. Tests
 * that expect a chart go through must_parse, which hands back the ChartSpace itself, while those
 * where absence is a possible answer call parse_chart and look at the optional. The tests share
 * only string builders and a constant, so they can run in any order.
 */
#include "parse/chart/chart_space_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "chart_fixture.h"

namespace qp::parse {
namespace {

using testing::chart_xml;
using testing::must_parse;
using testing::parse_chart;
using testing::plot_xml;
using testing::to_json;

// A numeric cache with the given points ("idx:value" pairs written out by the caller).
std::string val(std::string_view pts, std::string_view extra = "") {
  // The extra markup goes ahead of the points inside the cache, which lets a caller put a
  // c:ptCount where it belongs, before the first c:pt.
  std::string s = "<c:val><c:numRef><c:f>Sheet1!$B$2</c:f><c:numCache>";
  s.append(extra).append(pts).append("</c:numCache></c:numRef></c:val>");
  return s;
}

// The value is pasted in as text, unescaped, so a caller can write a point that is not a number,
// such as "x", but must not pass markup characters.
std::string pt(int idx, std::string_view v) {
  return "<c:pt idx=\"" + std::to_string(idx) + "\"><c:v>" + std::string(v) + "</c:v></c:pt>";
}

// Takes the hex digits without a leading "#"; the parsed chart colours carry one, so "00FF00" here
// is expected back as "#00FF00".
std::string solid(std::string_view hex) {
  return "<c:spPr><a:solidFill><a:srgbClr val=\"" + std::string(hex) +
         "\"/></a:solidFill></c:spPr>";
}

// The ids 1 and 2 match the c:axId references in BarChartWithAxes. There is no chart kind in this
// markup, so used alone it also serves as a plot area that must give no chart.
const char* kAxes =
    "<c:catAx><c:axId val=\"1\"/><c:axPos val=\"b\"/></c:catAx>"
    "<c:valAx><c:axId val=\"2\"/><c:axPos val=\"l\"/></c:valAx>";

// The axes are reachable in two ways: by role through axes, and in a list with a type and a
// position, where the code "l" reads as "left".
TEST(ChartSpaceParse, BarChartWithAxes) {
  ChartSpace c = must_parse(plot_xml(
      std::string("<c:barChart><c:barDir val=\"bar\"/><c:axId val=\"1\"/><c:axId val=\"2\"/>"
                  "<c:ser><c:idx val=\"0\"/>") +
      val(pt(0, "1")) + "</c:ser></c:barChart>" + kAxes));
  EXPECT_EQ(c.chartType, "bar");
  ASSERT_EQ(c.plotGroups.size(), 1u);
  EXPECT_EQ(c.plotGroups[0].chartType, "bar");
  ASSERT_TRUE(c.axes.has_value());
  EXPECT_EQ(c.axes->category->id, "1");
  EXPECT_EQ(c.axes->value->id, "2");
  ASSERT_TRUE(c.axisList.has_value());
  ASSERT_EQ(c.axisList->size(), 2u);
  EXPECT_EQ((*c.axisList)[0].axisType, "category");
  EXPECT_EQ((*c.axisList)[1].position, "left");
  // The top-level series must match those of the first plot group; JSON is used so that the whole
  // series is compared at once.
  EXPECT_EQ(to_json(c.series), to_json(c.plotGroups[0].series));
}

// Document order decides between groups, and children that are not chart kinds, such as c:valAx or
// c:spPr, are passed over. A bar chart is "bar" only when c:barDir says so and "column" when it is
// missing. Scatter and area charts are reported as "line", and the pie variants except the
// doughnut as "pie".
TEST(ChartSpaceParse, ChartTypeComesFromTheFirstGroup) {
  struct Case {
    const char* groups;
    const char* chart_type;
  } cases[] = {
      {"<c:lineChart/><c:barChart/>", "line"},
      {"<c:barChart/><c:lineChart/>", "column"},
      {"<c:scatterChart/>", "line"},
      {"<c:ofPieChart/>", "pie"},
      {"<c:doughnutChart/>", "doughnut"},
      {"<c:areaChart/>", "line"},
      {"<c:valAx/><c:bar3DChart><c:barDir val=\"bar\"/></c:bar3DChart>", "bar"},
      {"<c:spPr/><c:pie3DChart/>", "pie"},
  };
  for (const auto& c : cases) {
    ChartSpace chart = must_parse(plot_xml(c.groups));
    EXPECT_EQ(chart.chartType, c.chart_type) << c.groups;
  }
  // Later groups keep their own type even though the chart as a whole takes that of the first.
  ChartSpace two = must_parse(plot_xml("<c:lineChart/><c:barChart/>"));
  ASSERT_EQ(two.plotGroups.size(), 2u);
  EXPECT_EQ(two.plotGroups[1].chartType, "column");
}

TEST(ChartSpaceParse, GivesNothingWithoutAChartKind) {
  // This markup does contain a bar chart, so the refusal comes from the plot area lying beneath 64
  // nested c:x elements and not from a missing chart kind. The lambda is called on the spot so
  // that the string can be const although loops build it.
  const std::string deep_plot = [] {
    std::string s = "<c:chartSpace xmlns:c=\"u\">";
    for (int k = 0; k < 64; ++k) s += "<c:x>";
    s += "<c:plotArea><c:barChart/></c:plotArea>";
    for (int k = 0; k < 64; ++k) s += "</c:x>";
    return s + "</c:chartSpace>";
  }();
  for (const std::string& markup :
       {plot_xml(kAxes), plot_xml(""), chart_xml("<c:title/>"), deep_plot,
        plot_xml("<c:layout/><c:valAx/><c:spPr/>")}) {
    EXPECT_FALSE(parse_chart(markup).has_value()) << markup;
  }
}

// With no c:chartSpace or c:chart around it, the plot area is the root, and the legend is picked
// up from among its own children.
TEST(ChartSpaceParse, RootMayBeThePlotArea) {
  auto chart = parse_chart(
      "<c:plotArea xmlns:c=\"u\"><c:pieChart/><c:legend><c:legendPos val=\"b\"/></c:legend>"
      "</c:plotArea>");
  ASSERT_TRUE(chart.has_value());
  EXPECT_EQ(chart->chartType, "pie");
  ASSERT_TRUE(chart->legend.has_value());
  EXPECT_EQ(chart->legend->position, "bottom");
}

TEST(ChartSpaceParse, PlotLayoutConditions) {
  // An empty target leaves out c:layoutTarget altogether, which is a different case from a wrong
  // target. The y and height values are fixed, so the rows vary only the target, x, width and x
  // mode. The trailing bar chart is needed because a plot area without a chart kind gives no chart
  // at all.
  auto layout = [](std::string_view target, std::string_view x, std::string_view w,
                   std::string_view x_mode = "edge") {
    std::string s = "<c:layout><c:manualLayout>";
    if (!target.empty()) s += "<c:layoutTarget val=\"" + std::string(target) + "\"/>";
    s += "<c:xMode val=\"" + std::string(x_mode) + "\"/><c:yMode val=\"edge\"/>";
    s += "<c:x val=\"" + std::string(x) + "\"/><c:y val=\"0.2\"/>";
    s += "<c:w val=\"" + std::string(w) + "\"/><c:h val=\"0.6\"/>";
    return s + "</c:manualLayout></c:layout><c:barChart/>";
  };
  auto kept = must_parse(plot_xml(layout("inner", "0.1", "0.7"))).plotLayout;
  ASSERT_TRUE(kept.has_value());
  // The members run x, y, width, height, and the fractions are stored just as written.
  EXPECT_EQ(*kept, (ChartManualLayout{0.1, 0.2, 0.7, 0.6}));
  // The sums are not tested.
  EXPECT_TRUE(must_parse(plot_xml(layout("inner", "0.5", "0.9"))).plotLayout.has_value());
  // Each row departs from the accepted call in one argument, so a failure points at one rule. In
  // order: no target, an outer target, a zero width, an x above 1, a leading space, a mode other
  // than "edge", and hexadecimal text.
  struct Case {
    const char* target;
    const char* x;
    const char* w;
    const char* x_mode;
  } refused[] = {
      {"", "0.1", "0.7", "edge"},      {"outer", "0.1", "0.7", "edge"},
      {"inner", "0.1", "0", "edge"},   {"inner", "1.5", "0.7", "edge"},
      {"inner", " 0.1", "0.7", "edge"}, {"inner", "0.1", "0.7", "factor"},
      {"inner", "0x0", "0.7", "edge"},
  };
  for (const auto& c : refused) {
    // must_parse still has to succeed here: a refused layout costs the chart its plotLayout and
    // nothing more.
    EXPECT_FALSE(must_parse(plot_xml(layout(c.target, c.x, c.w, c.x_mode))).plotLayout.has_value())
        << c.target << " " << c.x << " " << c.w << " " << c.x_mode;
  }
}

// An axis title never stands in for the chart's own title.
TEST(ChartSpaceParse, TitleIsTheChartsOwn) {
  const std::string axis_with_title =
      "<c:barChart/><c:valAx><c:title><c:tx><c:rich><a:p><a:r><a:t>Axis</a:t></a:r></a:p>"
      "</c:rich></c:tx></c:title></c:valAx>";
  ChartSpace untitled = must_parse(plot_xml(axis_with_title));
  EXPECT_FALSE(untitled.title.has_value());
  EXPECT_FALSE(untitled.titleText.has_value());
  // The text is not lost; it belongs to the value axis, which is the only axis in this markup and
  // therefore the front of the list.
  EXPECT_EQ(untitled.axisList->front().title, "Axis");

  ChartSpace titled = must_parse(plot_xml(
      axis_with_title,
      "<c:title><c:tx><c:rich><a:p><a:r><a:t>Sales</a:t></a:r></a:p></c:rich></c:tx></c:title>"));
  EXPECT_EQ(titled.title, "Sales");
}

// Properties merge one by one, with the run winning. Sizes are in hundredths of a point, so a run
// with sz 1400 gives 14 over the 10 from c:txPr, while bold, which the run does not mention, still
// comes from c:txPr.
TEST(ChartSpaceParse, TitleTextMergesRunPropertiesOverTxPr) {
  auto chart_with_title = [](std::string_view run_props) {
    return plot_xml(
        "<c:barChart/>",
        "<c:title><c:tx><c:rich><a:p><a:r>" + std::string(run_props) +
            "<a:t>T</a:t></a:r></a:p></c:rich></c:tx>"
            "<c:txPr><a:p><a:pPr><a:defRPr b=\"1\" sz=\"1000\"/></a:pPr></a:p></c:txPr></c:title>");
  };
  ChartSpace merged = must_parse(chart_with_title("<a:rPr sz=\"1400\"/>"));
  ASSERT_TRUE(merged.titleText.has_value());
  EXPECT_EQ(merged.titleText->sizePt, 14);
  EXPECT_EQ(merged.titleText->bold, true);
  // Run properties that set neither size nor weight must not block the fallback, so both values
  // come from c:txPr.
  ChartSpace plain = must_parse(chart_with_title("<a:rPr lang=\"en-US\"/>"));
  ASSERT_TRUE(plain.titleText.has_value());
  EXPECT_EQ(plain.titleText->sizePt, 10);
  EXPECT_EQ(plain.titleText->bold, true);
}

TEST(ChartSpaceParse, PieAutoColoursFiniteUncolouredPoints) {
  // Index 1 holds text that is not a number, leaving indexes 0 and 2 as the points that can be
  // coloured.
  const std::string values = val(pt(0, "3") + pt(1, "x") + pt(2, "5"), "<c:ptCount val=\"3\"/>");
  auto pie = [&](std::string_view ser_extra) {
    return plot_xml("<c:pieChart><c:varyColors val=\"1\"/><c:ser>" + std::string(ser_extra) +
                    values + "</c:ser></c:pieChart>");
  };
  ChartSpace c = must_parse(pie(""));
  const auto& points = c.series[0].points;
  ASSERT_TRUE(points.has_value());
  ASSERT_EQ(points->size(), 2u);
  EXPECT_EQ((*points)[0], (ChartPoint{0, std::nullopt, "#4472C4"}));
  // The colour follows the point's index and not its place among the coloured points: index 2
  // takes the third accent of the default Office theme although only one point was coloured before
  // it.
  EXPECT_EQ((*points)[1], (ChartPoint{2, std::nullopt, "#A5A5A5"}));
  // The automatic colours must reach the group's series as well as the top-level list.
  EXPECT_EQ(to_json(c.plotGroups[0].series), to_json(c.series));

  // A fill on the series itself already colours its points, so no point records are added.
  EXPECT_FALSE(must_parse(pie(solid("123456"))).series[0].points.has_value());

  // An explicit point colour is kept, and only the remaining numeric point is filled in: index 0
  // stays green and index 2 is added, which makes two records.
  ChartSpace with_dpt = must_parse(pie("<c:dPt><c:idx val=\"0\"/>" + solid("00FF00") + "</c:dPt>"));
  ASSERT_EQ(with_dpt.series[0].points->size(), 2u);
  EXPECT_EQ((*with_dpt.series[0].points)[0], (ChartPoint{0, std::nullopt, "#00FF00"}));
  EXPECT_EQ((*with_dpt.series[0].points)[1].index, 2);

  // A point record without an index keeps the series out of automatic colouring.
  ChartSpace unindexed = must_parse(pie("<c:dPt>" + solid("00FF00") + "</c:dPt>"));
  // The one record is the c:dPt from the markup; without an index it cannot be matched to a value,
  // and nothing is added beside it.
  EXPECT_EQ(unindexed.series[0].points->size(), 1u);
}

// The same markup and varyColors flag are used in both halves, so the number of series alone makes
// the difference. With two series, neither gets point records.
TEST(ChartSpaceParse, BarAutoColoursOnlyWithOneSeries) {
  const std::string ser = "<c:ser>" + val(pt(0, "1")) + "</c:ser>";
  ChartSpace one = must_parse(plot_xml("<c:barChart><c:varyColors val=\"1\"/>" + ser + "</c:barChart>"));
  EXPECT_TRUE(one.series[0].points.has_value());
  ChartSpace two =
      must_parse(plot_xml("<c:barChart><c:varyColors val=\"1\"/>" + ser + ser + "</c:barChart>"));
  EXPECT_FALSE(two.series[0].points.has_value());
  EXPECT_FALSE(two.series[1].points.has_value());
}

// Each of the first two series charges 100000 units (one point and 99999 gap slots), so the
// allowance is spent before the automatic colours: none are added and `points` stays absent.
TEST(ChartSpaceParse, AutoColoursDrawOnWhatTheSeriesLeft) {
  // A single point at index 99999 stretches the values to 100000 entries, since the slots below it
  // are filled as gaps. Two such series account for 200000.
  const std::string big = "<c:ser>" + val(pt(99999, "1")) + "</c:ser>";
  ChartSpace c = must_parse(
      plot_xml("<c:pieChart>" + big + big + "<c:ser>" + val(pt(0, "1")) + "</c:ser></c:pieChart>"));
  ASSERT_EQ(c.series.size(), 3u);
  EXPECT_EQ(c.series[0].values.size(), 100000u);
  EXPECT_EQ(c.series[1].values.size(), 100000u);
  // Even one point no longer fits, so the third series stays in the list but with no values.
  EXPECT_TRUE(c.series[2].values.empty());
  for (const ChartSeries& s : c.series) EXPECT_FALSE(s.points.has_value());
}

// The list keeps document order, so the date axis comes first there, yet the primary category axis
// is the c:catAx. A date axis takes that role only when there is no category axis.
TEST(ChartSpaceParse, PrimaryAxesAndAxisList) {
  ChartSpace three = must_parse(plot_xml(
      "<c:lineChart/><c:dateAx><c:axId val=\"d\"/></c:dateAx><c:catAx><c:axId val=\"c\"/></c:catAx>"
      "<c:valAx><c:axId val=\"v\"/></c:valAx>"));
  ASSERT_EQ(three.axisList->size(), 3u);
  EXPECT_EQ((*three.axisList)[0].axisType, "date");
  EXPECT_EQ(three.axes->category->id, "c");
  ChartSpace dated = must_parse(plot_xml("<c:lineChart/><c:dateAx><c:axId val=\"d\"/></c:dateAx>"));
  EXPECT_EQ(dated.axes->category->id, "d");
  // One axis is enough for axes to exist; the role that has no axis stays empty. With no axis at
  // all, axes itself is absent.
  EXPECT_FALSE(dated.axes->value.has_value());
  EXPECT_FALSE(must_parse(plot_xml("<c:lineChart/>")).axes.has_value());
}

TEST(ChartSpaceParse, CategoryLabelsComeFromTheFirstSeriesOnly) {
  const std::string cats =
      "<c:cat><c:strRef><c:strCache><c:pt idx=\"0\"><c:v>Q1</c:v></c:pt><c:pt idx=\"1\"><c:v>Q2"
      "</c:v></c:pt></c:strCache></c:strRef></c:cat>";
  ChartSpace labelled = must_parse(
      plot_xml("<c:barChart><c:ser>" + cats + "</c:ser></c:barChart><c:catAx/><c:valAx/>"));
  EXPECT_EQ(labelled.axes->category->labels, (std::vector<std::string>{"Q1", "Q2"}));
  // Labels are attached to the primary category axis only; the entry for the same axis in the list
  // is left without them.
  EXPECT_FALSE((*labelled.axisList)[0].labels.has_value());
  // The first series is empty and the second has labels. The search must not move on to the
  // second, so the axis stays unlabelled.
  ChartSpace unlabelled = must_parse(plot_xml(
      "<c:barChart><c:ser/><c:ser>" + cats + "</c:ser></c:barChart><c:catAx/><c:valAx/>"));
  EXPECT_FALSE(unlabelled.axes->category->labels.has_value());
}

TEST(ChartSpaceParse, Legend) {
  auto legend = [](std::string_view children) {
    return must_parse(plot_xml("<c:barChart/>", "<c:legend>" + std::string(children) + "</c:legend>"))
        .legend;
  };
  // An overlay element without a val attribute counts as true, whereas a legend with no overlay
  // element at all is not overlaid.
  auto tr = legend("<c:legendPos val=\"tr\"/><c:overlay/>");
  ASSERT_TRUE(tr.has_value());
  EXPECT_EQ(tr->position, "topRight");
  EXPECT_TRUE(tr->overlay);
  EXPECT_EQ(legend(""), (ChartLegend{std::nullopt, true, false, std::nullopt}));
  // "right" is not one of the position codes, which are short forms such as "tr" or "b", so the
  // position stays empty and the legend is otherwise kept.
  EXPECT_EQ(legend("<c:legendPos val=\"right\"/><c:overlay val=\"0\"/>"),
            (ChartLegend{std::nullopt, true, false, std::nullopt}));
  // A c:delete directly under the legend does not change its visibility.
  EXPECT_EQ(legend("<c:delete val=\"1\"/>")->visible, true);
  EXPECT_FALSE(must_parse(plot_xml("<c:barChart/>")).legend.has_value());
}

// An a:noFill wins even when a solid fill stands before it, and a fill inside a:ln belongs to the
// outline, so it gives the area none. A fill whose colour cannot be read is "unsupported" and not
// absent. One gradient stop without a colour makes the whole gradient unsupported, and scheme
// colours are resolved, accent1 becoming #4472C4.
TEST(ChartSpaceParse, ChartAreaFill) {
  struct Case {
    const char* sp_pr;
    const char* json;  // empty: no fill
  } cases[] = {
      {"<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:noFill/>", R"({"kind":"none"})"},
      {"<a:pattFill><a:fgClr><a:srgbClr val=\"FF0000\"/></a:fgClr></a:pattFill>",
       R"({"kind":"pattern","foreground":"#FF0000"})"},
      {"<a:ln><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln>", ""},
      {"<a:solidFill><a:foo/></a:solidFill>", R"({"kind":"unsupported"})"},
      {"<a:gradFill/>", R"({"kind":"unsupported"})"},
      {"<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"000000\"/></a:gs><a:gs pos=\"1\"/>"
       "</a:gsLst></a:gradFill>",
       R"({"kind":"unsupported"})"},
      {"<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"000000\"/></a:gs><a:gs pos=\"1\">"
       "<a:schemeClr val=\"accent1\"/></a:gs></a:gsLst></a:gradFill>",
       R"({"kind":"gradient","colors":["#000000","#4472C4"]})"},
      {"<a:blipFill/>", R"({"kind":"unsupported"})"},
      {"", ""},
  };
  for (const auto& c : cases) {
    ChartSpace chart = must_parse(plot_xml("<c:barChart/>", "", "<c:spPr>" + std::string(c.sp_pr) + "</c:spPr>"));
    // An absent fill turns into an empty string so that it can be compared with the rows that
    // expect none.
    EXPECT_EQ(chart.fill ? to_json(*chart.fill) : std::string(), c.json) << c.sp_pr;
  }
}

TEST(ChartSpaceParse, ChartTextProperties) {
  // The size 1800 reads as 18 points, and the spaces around the typeface are trimmed.
  ChartSpace c = must_parse(plot_xml("<c:barChart/>", "",
                                     "<c:txPr><a:p><a:pPr><a:defRPr sz=\"1800\"><a:latin typeface=\" Arial \"/>"
                                     "</a:defRPr></a:pPr></a:p></c:txPr>"));
  ASSERT_TRUE(c.text.has_value());
  EXPECT_EQ(c.text->sizePt, 18);
  EXPECT_EQ(c.text->font, "Arial");
}

}  // namespace
}  // namespace qp::parse
