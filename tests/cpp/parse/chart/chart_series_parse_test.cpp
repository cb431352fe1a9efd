/*
 * Checks how series, plot groups, data labels, axes and text settings are read from chart markup.
 * Series and group tests wrap a fragment with plot_xml, run it through must_parse and look at the
 * resulting chart, so they cover the whole path. Label, axis and text tests call one parser
 * directly on a SeriesViewed node. Many expectations compare JSON text, which also pins down which
 * members are left out when unset. The label parser draws on a ChartAllowances object that the
 * caller owns, so what one call spends is gone for the next.
 */
#include "parse/chart/series_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "chart_fixture.h"
#include "parse/chart/axis_parse.h"
#include "parse/chart/data_label_parse.h"
#include "parse/chart/text_parse.h"

namespace qp::parse {
namespace {

using testing::default_theme;
using testing::must_parse;
using testing::parse_xml;
using testing::plot_xml;
using testing::to_json;

// A parsed fragment and its view; the fragment's root is the element under test.
struct SeriesViewed {
  // The wrapper element declares the "c" and "a" prefixes, so fragments can use them without
  // declaring them.
  explicit SeriesViewed(std::string_view markup)
      : tree(parse_xml("<w xmlns:c=\"c\" xmlns:a=\"a\">" + std::string(markup) + "</w>")) {
    uint64_t budget = kChartViewNodeBudget;
    root = xml::xml_element_view(tree, default_theme(), budget);
  }
  // Needs a fragment with at least one element, since front() on an empty child list is undefined.
  // Only the first element is returned.
  const ChartNode& node() const { return root.children.front(); }
  xml::XmlElement tree;
  ChartNode root;
};

// The series of a single bar group holding `sers`.
std::vector<ChartSeries> series_of(std::string_view group, std::string_view sers) {
  // `group` is an element name without its prefix, such as "scatterChart". `sers` goes in
  // verbatim, so a test can put group settings like grouping or axId in front of the series.
  return must_parse(plot_xml("<c:" + std::string(group) + ">" + std::string(sers) + "</c:" +
                             std::string(group) + ">"))
      .series;
}

// Wraps points in a cached number reference with no formula; `tag` chooses the role, such as val,
// xVal or yVal.
std::string num_cache(std::string_view tag, std::string_view body) {
  return "<c:" + std::string(tag) + "><c:numRef><c:numCache>" + std::string(body) +
         "</c:numCache></c:numRef></c:" + std::string(tag) + ">";
}

std::string values_json(const ChartNumbers& v) { return to_json(v); }

// An index at or past a readable ptCount is dropped: with a count of 3, the point at 3 vanishes
// and [1.0,2.0] remains. A point with no index, or an unreadable one, goes one past the last
// placed point, so after index 5 it lands in slot 6. A repeated index overwrites the earlier
// value, and an unreadable ptCount sets no limit.
TEST(ChartSeriesParse, CachePointsArePlacedByIndex) {
  struct Case {
    const char* cache;
    const char* values;
  } cases[] = {
      {"<c:ptCount val=\"4\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>2</c:v></c:pt>"
       "<c:pt idx=\"3\"><c:v>4</c:v></c:pt>",
       "[1.0,2.0,null,4.0]"},
      {"<c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>2</c:v></c:pt>"
       "<c:pt idx=\"3\"><c:v>4</c:v></c:pt>",
       "[1.0,2.0]"},
      // A declared count promises no slots after the last read point.
      {"<c:ptCount val=\"5\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"2\"><c:v>3</c:v></c:pt>",
       "[1.0,null,3.0]"},
      {"<c:ptCount val=\"5\"/>", "[]"},
      {"<c:pt><c:v>1</c:v></c:pt><c:pt><c:v>2</c:v></c:pt><c:pt><c:v>3</c:v></c:pt>", "[1.0,2.0,3.0]"},
      {"<c:pt idx=\"5\"><c:v>1</c:v></c:pt><c:pt><c:v>2</c:v></c:pt>",
       "[null,null,null,null,null,1.0,2.0]"},
      // An unreadable value leaves a gap; the next point without an index takes its slot.
      {"<c:pt><c:v>1</c:v></c:pt><c:pt><c:v>n/a</c:v></c:pt><c:pt><c:v>3</c:v></c:pt>", "[1.0,3.0]"},
      {"<c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"0\"><c:v>9</c:v></c:pt>", "[9.0]"},
      {"<c:pt idx=\" +1 \"><c:v> 2 </c:v></c:pt><c:pt idx=\"x\"><c:v>3</c:v></c:pt>", "[null,2.0,3.0]"},
      {"<c:ptCount val=\"bad\"/><c:pt idx=\"1\"><c:v>2</c:v></c:pt>", "[null,2.0]"},
  };
  for (const auto& c : cases) {
    auto s = series_of("lineChart", "<c:ser>" + num_cache("val", c.cache) + "</c:ser>");
    // Stops the test here if the series is missing, because the next line indexes into the vector.
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(values_json(s[0].values), c.values) << c.cache;
  }
}

TEST(ChartSeriesParse, ScatterXValuesGiveCategoriesWhenThereIsNoCat) {
  const std::string x = num_cache("xVal", "<c:pt idx=\"0\"><c:v> 1.5 </c:v></c:pt><c:pt idx=\"2\"><c:v>3</c:v></c:pt>");
  const std::string y = num_cache("yVal", "<c:pt idx=\"0\"><c:v>10</c:v></c:pt>");
  auto only_x = series_of("scatterChart", "<c:ser>" + x + y + "</c:ser>");
  // The missing index 1 shows as an empty string among the categories but as null among the
  // numbers. The category text is the trimmed cache text "1.5", not a reprinted number.
  EXPECT_EQ(only_x[0].categories, (std::vector<std::string>{"1.5", "", "3"}));
  ASSERT_TRUE(only_x[0].xValues.has_value());
  EXPECT_EQ(values_json(*only_x[0].xValues), "[1.5,null,3.0]");
  EXPECT_EQ(values_json(only_x[0].values), "[10.0]");

  const std::string cat =
      "<c:cat><c:strRef><c:f>S!$A$1</c:f><c:strCache><c:pt idx=\"0\"><c:v>a</c:v></c:pt></c:strCache>"
      "</c:strRef></c:cat>";
  // Here xVal comes before cat in the markup, yet cat still supplies the categories; xValues is
  // filled either way.
  auto both = series_of("scatterChart", "<c:ser>" + x + cat + y + "</c:ser>");
  EXPECT_EQ(both[0].categories, (std::vector<std::string>{"a"}));
  EXPECT_EQ(values_json(*both[0].xValues), "[1.5,null,3.0]");
  EXPECT_EQ(both[0].categoryFormula, "S!$A$1");
}

// Number caches keep their raw text, so 44927 is not turned into a date by its format code, and
// index 1 alone leaves an empty first slot. For multi-level categories the first lvl is used and
// the "2024" level is ignored. A reference with a formula but no cache yields no categories.
TEST(ChartSeriesParse, CategorySources) {
  struct Case {
    const char* cat;
    std::vector<std::string> categories;
  } cases[] = {
      {"<c:numRef><c:numCache><c:formatCode>d-mmm</c:formatCode><c:pt idx=\"1\"><c:v>44927</c:v>"
       "</c:pt></c:numCache></c:numRef>",
       {"", "44927"}},
      {"<c:strLit><c:pt idx=\"0\"><c:v>lit</c:v></c:pt></c:strLit>", {"lit"}},
      {"<c:multiLvlStrRef><c:multiLvlStrCache><c:ptCount val=\"2\"/><c:lvl><c:pt idx=\"0\"><c:v>Jan"
       "</c:v></c:pt><c:pt idx=\"1\"><c:v>Feb</c:v></c:pt></c:lvl><c:lvl><c:pt idx=\"0\"><c:v>2024"
       "</c:v></c:pt></c:lvl></c:multiLvlStrCache></c:multiLvlStrRef>",
       {"Jan", "Feb"}},
      {"<c:strRef><c:f>x</c:f></c:strRef>", {}},
  };
  for (const auto& c : cases) {
    auto s = series_of("barChart", "<c:ser><c:cat>" + std::string(c.cat) + "</c:cat></c:ser>");
    EXPECT_EQ(s[0].categories, c.categories) << c.cat;
  }
}

TEST(ChartSeriesParse, MembersOfOneSeries) {
  auto s = series_of(
      "lineChart",
      "<c:grouping val=\"stacked\"/><c:axId val=\"7\"/>"
      "<c:ser><c:idx val=\"3\"/><c:order val=\"+1\"/><c:tx><c:strRef><c:f>S!$B$1</c:f><c:strCache>"
      "<c:pt idx=\"0\"><c:v> Revenue </c:v></c:pt></c:strCache></c:strRef></c:tx>"
      "<c:marker><c:symbol val=\"diamond\"/><c:size val=\"7\"/></c:marker><c:smooth val=\"1\"/>"
      "<c:val><c:numRef><c:f> S!$B$2:$B$3 </c:f><c:numCache><c:formatCode>0.0 </c:formatCode>"
      "<c:pt idx=\"0\"><c:v>1</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].index, 3);
  // The plus sign makes "+1" unreadable here, and the member stays unset instead of becoming 0 or
  // 1.
  EXPECT_FALSE(s[0].order.has_value());
  EXPECT_EQ(s[0].name, "Revenue");
  EXPECT_EQ(s[0].marker, (ChartMarker{"diamond", 7, std::nullopt}));
  EXPECT_EQ(s[0].smooth, true);
  // The formula loses its outer blanks, while the format code on the next line keeps its trailing
  // one, since blanks in a format code are part of the format.
  EXPECT_EQ(s[0].valueFormula, "S!$B$2:$B$3");
  EXPECT_EQ(s[0].valueFormat, "0.0 ");
  // Axis ids and grouping are written on the group and passed down to its series.
  EXPECT_EQ(s[0].axisIds, (std::vector<std::string>{"7"}));
  EXPECT_EQ(s[0].grouping, "stacked");
  // The colour follows the series' position in the chart, 0, and not its idx of 3.
  EXPECT_EQ(s[0].color, "#4472C4");

  // A bare series: the default colour for its position, the group's ids, nothing else.
  auto bare = series_of("barChart", "<c:ser/><c:ser><c:smooth val=\"true\"/></c:ser>");
  // The empty series before it still takes position 0, so this one gets the second default colour.
  // Its smooth flag is absent from the JSON because a bar group does not report it.
  EXPECT_EQ(to_json(bare[1]), R"({"categories":[],"values":[],"color":"#ED7D31"})");
}

// None of these groups has a varyColors element, so the outcome rests on how each chart kind
// behaves without one.
TEST(ChartSeriesParse, SeriesAndPointColours) {
  const std::string outline =
      "<c:spPr><a:noFill/><a:ln><a:solidFill><a:srgbClr val=\"112233\"/></a:solidFill></a:ln></c:spPr>";
  // With noFill in front, the colour is taken from the outline, so a line series drawn only by its
  // stroke still has one.
  EXPECT_EQ(series_of("lineChart", "<c:ser>" + outline + "</c:ser>")[0].color, "#112233");

  // Index 4 differs from the series positions used below, so a colour picked by point index cannot
  // be mistaken for one picked by series position.
  const std::string dpt = "<c:dPt><c:idx val=\"4\"/><c:explosion val=\"25\"/></c:dPt>";
  // Without a fill of its own a point takes the series colour...
  auto coloured = series_of("barChart",
                            "<c:ser><c:spPr><a:solidFill><a:srgbClr val=\"ABCDEF\"/></a:solidFill>"
                            "</c:spPr>" + dpt + "</c:ser><c:ser/>");
  EXPECT_EQ((*coloured[0].points)[0], (ChartPoint{4, 25, "#ABCDEF"}));
  // ...else, when the group varies colours by point, the default colour for its index...
  auto varied = series_of("pieChart", "<c:ser/><c:ser>" + dpt + "</c:ser>");
  EXPECT_EQ((*varied[1].points)[0].color, "#5B9BD5");  // accent5, for index 4
  // ...and otherwise the default colour for the series' position.
  auto plain = series_of("lineChart", "<c:ser/><c:ser>" + dpt + "<c:dPt><c:idx val=\"-1\"/></c:dPt></c:ser>");
  // The point with index -1 is dropped, which leaves one.
  ASSERT_EQ(plain[1].points->size(), 1u);
  EXPECT_EQ((*plain[1].points)[0].color, "#ED7D31");
}

// All groups share one allowance of 1024 series, spent in document order: the first takes 1000,
// the second gets the remaining 24 of its 100, and the third gets none but is still kept as a
// group.
TEST(ChartSeriesParse, SeriesAllowanceAcrossGroups) {
  std::string first, second;
  for (int k = 0; k < 1000; ++k) first += "<c:ser/>";
  for (int k = 0; k < 100; ++k) second += "<c:ser/>";
  ChartSpace c = must_parse(plot_xml("<c:barChart>" + first + "</c:barChart><c:lineChart>" + second +
                                     "</c:lineChart><c:areaChart><c:ser/></c:areaChart>"));
  EXPECT_EQ(c.plotGroups[0].series.size(), 1000u);
  EXPECT_EQ(c.plotGroups[1].series.size(), 24u);
  EXPECT_TRUE(c.plotGroups[2].series.empty());
  EXPECT_EQ(c.series.size(), 1024u);
}

TEST(ChartPlotGroupParse, Settings) {
  // Returns the group by value, because the parsed chart it comes from is a temporary that ends
  // with the statement.
  auto group = [](std::string_view markup) { return must_parse(plot_xml(markup)).plotGroups.front(); };
  ChartPlotGroup empty = group("<c:barChart/>");
  // Fixes the defaults: the plain flags and lists are always written, whereas optional settings
  // that were not given are left out. A bar group with no direction counts as "column".
  EXPECT_EQ(to_json(empty),
            R"({"chartType":"column","axisIds":[],"series":[],"varyColors":true,"showDataLabels":false,"hiLowLines":false,"upDownBars":false})");

  ChartPlotGroup g = group(
      "<c:lineChart><c:grouping val=\"percentStacked\"/><c:gapWidth val=\"0x96\"/>"
      "<c:overlap val=\"-100\"/><c:axId/><c:axId val=\"\"/><c:axId val=\"a\"/><c:axId val=\"b\"/>"
      "<c:varyColors val=\"false\"/><c:marker val=\"1\"/><c:wireframe val=\"yes\"/>"
      "<c:scatterStyle val=\"lineMarker\"/><c:radarStyle val=\"Filled\"/><c:sizeRepresents val=\"w\"/>"
      "<c:hiLowLines><c:spPr/></c:hiLowLines><c:upDownBars/><c:firstSliceAng val=\"90\"/></c:lineChart>");
  EXPECT_EQ(g.grouping, "percentStacked");
  // Group numbers accept the hex form: 0x96 is 9*16+6 = 150.
  EXPECT_EQ(g.gapWidth, 150);
  EXPECT_EQ(g.overlap, -100);
  // An axId with no val or an empty one is skipped and leaves no blank entry.
  EXPECT_EQ(g.axisIds, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(g.varyColors);
  EXPECT_EQ(g.marker, true);
  EXPECT_FALSE(g.wireframe.has_value());
  EXPECT_EQ(g.scatterStyle, "lineMarker");
  // Style names are matched with their exact case, so "Filled" is treated as not given.
  EXPECT_FALSE(g.radarStyle.has_value());
  EXPECT_EQ(g.sizeRepresents, "w");
  // The mere presence of hiLowLines or upDownBars switches them on; neither carries a val here.
  EXPECT_TRUE(g.hiLowLines);
  EXPECT_TRUE(g.upDownBars);
  EXPECT_EQ(g.firstSliceAngle, 90);

  std::string ids;
  for (int k = 0; k < 20; ++k) ids += "<c:axId val=\"" + std::to_string(k) + "\"/>";
  // A group keeps at most 16 axis ids; the other four are dropped without failing the parse.
  EXPECT_EQ(group("<c:barChart>" + ids + "</c:barChart>").axisIds.size(), 16u);
  // An unknown grouping, here with a capital S, and an unreadable gap width leave their members
  // unset, and the group itself still parses.
  EXPECT_FALSE(group("<c:barChart><c:grouping val=\"Stacked\"/><c:gapWidth val=\"wide\"/></c:barChart>")
                   .grouping.has_value());
  // An explicit 0 must come back as false, not as unset.
  EXPECT_EQ(group("<c:lineChart><c:marker val=\"0\"/></c:lineChart>").marker, false);
  EXPECT_EQ(group("<c:surface3DChart><c:wireframe val=\"true\"/></c:surface3DChart>").chartType,
            "surface");
}

// The switch is on when the group or one of its series has a dLbls that is not deleted. An empty
// dLbls is enough, even one with showVal 0, and a live one on a series outweighs a deleted one on
// the group. For this switch a delete of "1" counts as deletion, while "true" does not.
TEST(ChartPlotGroupParse, DataLabelSwitch) {
  struct Case {
    const char* group;
    bool show;
  } cases[] = {
      {"<c:pieChart><c:dLbls><c:delete val=\"1\"/></c:dLbls><c:ser><c:dLbls><c:showVal val=\"1\"/>"
       "</c:dLbls></c:ser></c:pieChart>",
       true},
      {"<c:pieChart><c:dLbls><c:delete val=\"1\"/></c:dLbls><c:ser/></c:pieChart>", false},
      {"<c:pieChart><c:dLbls><c:showVal val=\"0\"/></c:dLbls></c:pieChart>", true},
      {"<c:pieChart><c:dLbls><c:delete val=\"true\"/></c:dLbls></c:pieChart>", true},
      {"<c:pieChart><c:dLbls/></c:pieChart>", true},
      {"<c:pieChart><c:ser><c:dLbls><c:delete val=\"1\"/></c:dLbls></c:ser><c:ser><c:dLbls/></c:ser>"
       "</c:pieChart>",
       true},
      {"<c:pieChart><c:ser/></c:pieChart>", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(must_parse(plot_xml(c.group)).plotGroups[0].showDataLabels, c.show) << c.group;
  }
}

TEST(ChartDataLabelParse, Settings) {
  SeriesViewed v(
      "<c:dLbls><c:showVal val=\"1\"/><c:showCatName val=\"0\"/><c:showSerName val=\"yes\"/>"
      "<c:separator>; </c:separator><c:dLblPos val=\"nowhere\"/><c:numFmt sourceLinked=\"0\"/>"
      "</c:dLbls>");
  ChartAllowances a;
  auto labels = chart_parse_data_labels(&v.node(), a);
  ASSERT_TRUE(labels.has_value());
  // The separator keeps its trailing blank and the position is passed through unchecked. The
  // unreadable showSerName and the numFmt without a formatCode leave no trace.
  EXPECT_EQ(to_json(*labels),
            R"({"showValue":true,"showCategoryName":false,"separator":"; ","position":"nowhere"})");
  SeriesViewed del("<c:dLbls><c:delete val=\"1\"/><c:separator><a:br/></c:separator></c:dLbls>");
  // A separator that holds an element but no text is left out.
  EXPECT_EQ(to_json(*chart_parse_data_labels(&del.node(), a)), R"({"delete":true})");
  EXPECT_FALSE(chart_parse_data_labels(nullptr, a).has_value());
}

TEST(ChartDataLabelParse, PointLabelsAndRuns) {
  SeriesViewed v(
      "<c:dLbls>"
      "<c:dLbl><c:idx val=\"2\"/><c:showVal val=\"1\"/></c:dLbl>"
      "<c:dLbl><c:idx val=\"-1\"/></c:dLbl><c:dLbl><c:idx val=\"1.5\"/></c:dLbl><c:dLbl><c:idx/></c:dLbl>"
      "<c:dLbl><c:tx><c:rich><a:p><a:r><a:t>Total </a:t></a:r><a:fld type=\"VALUE\"><a:t>9</a:t>"
      "</a:fld></a:p></c:rich></c:tx></c:dLbl>"
      "<c:dLbl><c:tx><c:rich><a:p><a:r><a:t>a</a:t></a:r></a:p><a:p><a:r><a:t>b</a:t></a:r></a:p>"
      "</c:rich></c:tx></c:dLbl>"
      "<c:dLbl><c:tx><c:rich><a:p/><a:p><a:fld/></a:p><a:p><a:pPr/><a:r><a:t>x</a:t></a:r></a:p>"
      "</c:rich></c:tx></c:dLbl>"
      "</c:dLbls>");
  ChartAllowances a;
  auto labels = chart_parse_data_labels(&v.node(), a);
  // All seven dLbl elements are charged, including the three that are then dropped.
  EXPECT_EQ(a.points, kChartPointAllowance - 7);
  ASSERT_TRUE(labels->points.has_value());
  const auto& p = *labels->points;
  // An idx that is negative, fractional or without a val discards its label, whereas a label with
  // no idx at all is kept without an index: one indexed label plus three unindexed ones gives
  // four.
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(to_json(p[0]), R"({"index":2.0,"labels":{"showValue":true}})");
  // The field's cached "9" goes into the plain text, while its run records only the field type.
  EXPECT_EQ(to_json(p[1]),
            R"({"text":"Total 9","runs":[{"text":"Total "},{"field":"VALUE"}],"labels":{}})");
  // Runs are stored only when a field is present; two plain paragraphs are simply joined, with no
  // break between them.
  EXPECT_EQ(to_json(p[2]), R"({"text":"ab","labels":{}})");
  EXPECT_EQ(to_json(p[3]),
            R"({"text":"x","runs":[{"field":""},{"text":"\n"},{"text":"x"}],"labels":{}})");
}

TEST(ChartDataLabelParse, PointLabelBounds) {
  std::string many = "<c:dLbls>";
  for (int k = 0; k < 5000; ++k) many += "<c:dLbl><c:idx val=\"" + std::to_string(k) + "\"/></c:dLbl>";
  many += "</c:dLbls>";
  SeriesViewed v(many);
  ChartAllowances a;
  auto labels = chart_parse_data_labels(&v.node(), a);
  // Two limits apply: at most 4096 point labels are stored, but all 5000 are charged to the
  // allowance.
  EXPECT_EQ(labels->points->size(), 4096u);
  EXPECT_EQ(a.points, kChartPointAllowance - 5000);
  a.points = 0;
  auto spent = chart_parse_data_labels(&v.node(), a);
  ASSERT_TRUE(spent.has_value());
  // With nothing left to spend, the label settings still come back, but `points` is unset instead
  // of being an empty list.
  EXPECT_FALSE(spent->points.has_value());
}

TEST(ChartAxisParse, Members) {
  SeriesViewed v(
      "<c:valAx><c:axId val=\" 5 \"/><c:scaling><c:orientation val=\"maxMin\"/><c:min val=\"0\"/>"
      "<c:max val=\"100\"/><c:logBase val=\"10\"/></c:scaling><c:delete val=\"true\"/>"
      "<c:axPos val=\"l\"/><c:numFmt formatCode=\" 0% \" sourceLinked=\"1\"/>"
      "<c:majorGridlines/><c:minorGridlines><c:spPr><a:ln w=\"12700\"><a:noFill/></a:ln></c:spPr>"
      "</c:minorGridlines><c:crosses val=\"autozero\"/><c:crossBetween val=\"midCat\"/>"
      "<c:majorTickMark val=\"\"/><c:tickLblPos val=\"nextTo\"/></c:valAx>");
  ChartAxis a = chart_parse_axis(v.node());
  // Blanks in the id and the number format survive, a min of 0 is kept as a value, and an empty
  // tick mark stays an empty string. The misspelt "autozero" is dropped. A delete of "true" leaves
  // `hidden` false, in contrast to the "1" in the date case below. Gridlines count as on by their
  // presence alone, and line details are added only where an spPr gives them.
  EXPECT_EQ(to_json(a),
            R"({"id":" 5 ","min":0.0,"max":100.0,"axisType":"value","position":"left","crossBetween":"midCat","logarithmicBase":10.0,"reversed":true,"numberFormat":" 0% ","majorTickMark":"","tickLabelPosition":"nextTo","hidden":false,"majorGridlines":true,"minorGridlines":true,"minorGridlineLine":{"none":true,"widthEmu":12700.0}})");
  struct Case {
    const char* axis;
    const char* type;
    std::optional<std::string> position;
    bool hidden;
  } cases[] = {
      {"<c:dateAx><c:axPos val=\"L\"/><c:delete val=\"1\"/></c:dateAx>", "date", std::nullopt, true},
      {"<c:serAx><c:axPos val=\"bottom\"/></c:serAx>", "series", std::nullopt, false},
      {"<c:catAx><c:axPos val=\"t\"/></c:catAx>", "category", "top", false},
      {"<c:otherAx/>", "value", std::nullopt, false},
  };
  // Positions are matched as exact lower-case letters, so "t" becomes "top" while "L" and the full
  // word "bottom" give none. An unfamiliar axis element is read as a value axis.
  for (const auto& c : cases) {
    SeriesViewed w(c.axis);
    ChartAxis x = chart_parse_axis(w.node());
    EXPECT_EQ(x.axisType, c.type) << c.axis;
    EXPECT_EQ(x.position, c.position) << c.axis;
    EXPECT_EQ(x.hidden, c.hidden) << c.axis;
  }
}

// Size and spacing are in hundredths of a point: 1200 gives 12.0 and -150 gives -1.5. Sizes of
// zero or less, a spacing of 400001 and a flag with a leading blank are ignored. The colour is the
// first in document order, so an outline placed ahead of the fill wins.
TEST(ChartTextParse, RunProperties) {
  struct Case {
    const char* markup;
    const char* json;  // empty: absent
  } cases[] = {
      {"<c:txPr><a:p><a:pPr><a:defRPr sz=\"1200\" b=\"1\"><a:solidFill><a:srgbClr val=\"FF0000\"/>"
       "</a:solidFill></a:defRPr></a:pPr></a:p></c:txPr>",
       R"({"sizePt":12.0,"bold":true,"color":"#FF0000"})"},
      {"<c:txPr><a:p><a:pPr><a:defRPr/></a:pPr></a:p></c:txPr>", ""},
      {"<c:txPr><a:p><a:pPr><a:defRPr spc=\"-150\" i=\"false\" sz=\"0\"/></a:pPr></a:p></c:txPr>",
       R"({"italic":false,"spacingPt":-1.5})"},
      {"<c:txPr><a:defRPr spc=\"400001\" b=\" 1\" sz=\"-5\"/></c:txPr>", ""},
      {"<c:txPr><a:defRPr><a:ln><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:ln>"
       "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:latin typeface=\"+mn-lt\"/></a:defRPr>"
       "</c:txPr>",
       R"({"font":"+mn-lt","color":"#00FF00"})"},
      // A run's properties serve only when no paragraph default exists anywhere below.
      {"<c:txPr><a:p><a:r><a:rPr b=\"1\"/></a:r></a:p></c:txPr>", R"({"bold":true})"},
  };
  for (const auto& c : cases) {
    SeriesViewed v(c.markup);
    auto props = chart_parse_text_properties(&v.node());
    // When no member could be read the result is nullopt, not an object with nothing set; the
    // empty string stands for that in the table.
    EXPECT_EQ(props ? to_json(*props) : std::string(), c.json) << c.markup;
  }
}

// Paragraphs are joined without a separator and only the ends are trimmed, so " One" and "Two "
// give "OneTwo". Rich text that is blank after trimming counts as missing, so the c:v next to it
// is used, or nullopt when there is none.
TEST(ChartTextParse, ElementText) {
  struct Case {
    const char* markup;
    std::optional<std::string> text;
  } cases[] = {
      {"<c:title><c:tx><c:rich><a:p><a:r><a:t> One</a:t></a:r></a:p><a:p><a:r><a:t>Two </a:t></a:r>"
       "</a:p></c:rich></c:tx></c:title>",
       "OneTwo"},
      {"<c:tx><c:strRef><c:f>S!$A$1</c:f><c:strCache><c:pt idx=\"0\"><c:v>  Name </c:v></c:pt>"
       "</c:strCache></c:strRef></c:tx>",
       "Name"},
      {"<c:title><c:tx><c:rich><a:p><a:r><a:t>  </a:t></a:r></a:p></c:rich></c:tx></c:title>",
       std::nullopt},
      {"<c:tx><c:rich><a:p><a:r><a:t> </a:t></a:r></a:p></c:rich><c:v>fallback</c:v></c:tx>", "fallback"},
  };
  for (const auto& c : cases) {
    SeriesViewed v(c.markup);
    EXPECT_EQ(chart_element_text(&v.node()), c.text) << c.markup;
  }
  EXPECT_EQ(chart_element_text(nullptr), std::nullopt);
}

TEST(ChartTextParse, Lines) {
  SeriesViewed empty("<c:spPr><a:ln/></c:spPr>");
  // A bare ln still yields a line with nothing set, which callers can tell from having no ln at
  // all.
  EXPECT_EQ(chart_parse_line(&empty.node()), (ChartLine{false, std::nullopt, std::nullopt}));
  SeriesViewed coloured(
      "<c:spPr><a:ln w=\"9525.5\"><a:solidFill><a:srgbClr val=\"010203\"/></a:solidFill></a:ln></c:spPr>");
  // The width is kept in its own unit, fraction included.
  EXPECT_EQ(chart_parse_line(&coloured.node()), (ChartLine{false, "#010203", 9525.5}));
  SeriesViewed none("<c:spPr><a:solidFill><a:srgbClr val=\"010203\"/></a:solidFill></c:spPr>");
  // A fill colour outside ln does not make a line.
  EXPECT_EQ(chart_parse_line(&none.node()), std::nullopt);
}

}  // namespace
}  // namespace qp::parse
