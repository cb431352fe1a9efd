/*
 * Checks how chart model values are written as compact JSON and how stored JSON is read back,
 * including the wording of the reader's errors. Most tests either compare the written text with an
 * exact string or send text through the reader and writer, so a change in key order, number form
 * or omitted defaults shows up as a text difference. Refusals are mostly kept in tables that pair
 * a reader function with an input and its expected message. Objects, positional arrays and tagged
 * fills are covered, as are null, repeated keys and nesting depth. The tests share no changing
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "chart_fixture.h"

namespace qp::parse {
namespace {

using testing::read_error;
using testing::to_json;

// The value read from `text`. A refusal is recorded with EXPECT, which does not end the test, so
// the caller goes on with a default T; checks after a failed read may therefore report further,
// secondary failures.
template <class T>
T read_ok(std::string_view text) {
  auto r = json::from_stored_json<T>(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().text());
  return r.ok() ? std::move(r.value()) : T{};
}

// Reads `text` as a T and writes it back.
template <class T>
std::string reread(std::string_view text) {
  // A refused text is written back as a default T, next to the failure already recorded. What
  // comes out is the writer's form, not the input's: keys in the writer's order, unknown keys
  // gone, and a whole number such as 2 as 2.0 where the member is a double.
  return to_json(read_ok<T>(text));
}

// The two lists are written even when empty, because the reader requires both keys; unset optional
// members leave no key at all.
TEST(ChartSpaceJson, MinimalChartWritesOnlyRequiredKeys) {
  ChartSpace chart;
  chart.chartType = "bar";
  std::string out;
  chart_space_serialize_compact(chart, out);
  EXPECT_EQ(out, R"({"chartType":"bar","series":[],"plotGroups":[]})");
}

TEST(ChartSpaceJson, TitleEscapesRoundTrip) {
  ChartSpace chart;
  chart.chartType = "pie";
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows:
  // unsplit, the next "e" would become part of the number.
  chart.title = std::string("a\"b\\c\td\x01" "e/\x7f\xc3\xa9");
  std::string out;
  chart_space_serialize_compact(chart, out);
  EXPECT_EQ(out, "{\"chartType\":\"pie\",\"title\":\"a\\\"b\\\\c\\td\\u0001e/\x7f\xc3\xa9\","
                 "\"series\":[],\"plotGroups\":[]}");
  auto back = chart_space_from_json(out);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->title, chart.title);
}

TEST(ChartSpaceJson, ObjectKeysInAnyOrderAndUnknownKeysSkipped) {
  // The unknown key comes first and holds nested containers, so the reader has to skip a whole
  // value, not just one token, before it reaches the known keys.
  const std::string text =
      R"({"extra":{"a":[1,{"b":null}]},"plotGroups":[],"series":[],"title":"T","chartType":"line"})";
  auto chart = chart_space_from_json(text);
  ASSERT_TRUE(chart.ok()) << chart.error().text();
  EXPECT_EQ(chart->chartType, "line");
  EXPECT_EQ(chart->title, "T");
  // The input had chartType last; the writer uses its own fixed order whatever order was read.
  EXPECT_EQ(to_json(*chart), R"({"chartType":"line","title":"T","series":[],"plotGroups":[]})");
}

TEST(ChartSpaceJson, NullTitleIsAbsentAndRepeatedKeyRefused) {
  EXPECT_EQ(reread<ChartSpace>(R"({"chartType":"x","title":null,"series":[],"plotGroups":[]})"),
            R"({"chartType":"x","series":[],"plotGroups":[]})");
  // The first title is null and so leaves the member absent, yet the key still counts as seen.
  // Duplicate detection must follow the keys met, not whether the member holds a value.
  auto dup = chart_space_from_json(
      R"({"chartType":"x","title":null,"title":"t","series":[],"plotGroups":[]})");
  ASSERT_FALSE(dup.ok());
  // Here text() is compared, which adds the position to the message. Column 37 is the closing
  // quote of the second "title" key: the first key ends at column 24, its null at 29, the comma is
  // 30 and the repeated key takes 31 to 37.
  EXPECT_EQ(dup.error().text(), "duplicate field `title` at line 1 column 37");
}

// Missing required members, reported in declared order.
TEST(ChartJson, MissingFieldErrors) {
  // read_error has the same signature for every T, so one table of plain function pointers can mix
  // the model types. Several rows lack more than one member to pin which is named:
  // `{"chartType":"x"}` lacks both series and plotGroups, and series is reported.
  struct Case {
    std::string (*read)(std::string_view);
    const char* text;
    const char* message;
  } cases[] = {
      {read_error<ChartSpace>, R"({"chartType":"x","series":[]})", "missing field `plotGroups`"},
      {read_error<ChartSpace>, R"({"chartType":"x"})", "missing field `series`"},
      {read_error<ChartSpace>, R"({})", "missing field `chartType`"},
      {read_error<ChartPlotGroup>, R"({"axisIds":[],"varyColors":true,"showDataLabels":false})",
       "missing field `series`"},
      {read_error<ChartPlotGroup>, R"({"varyColors":true})", "missing field `axisIds`"},
      {read_error<ChartSeries>, R"({"categories":[],"values":[]})", "missing field `color`"},
      {read_error<ChartSeries>, R"({"color":""})", "missing field `categories`"},
      {read_error<ChartPoint>, R"({"index":1})", "missing field `color`"},
      {read_error<ChartAxis>, R"({"axisType":"value","reversed":false})", "missing field `hidden`"},
      {read_error<ChartAxis>, R"({"reversed":false})", "missing field `axisType`"},
      {read_error<ChartLine>, R"({"color":"#000000"})", "missing field `none`"},
      {read_error<ChartLegend>, R"({"position":"top"})", "missing field `visible`"},
      {read_error<ChartManualLayout>, R"({"x":0,"y":0,"w":1})", "missing field `h`"},
      {read_error<ChartPointLabel>, R"({"index":1})", "missing field `labels`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.text;
}

// A positional form that ends early names the first missing member that is not defaulted,
// counting the defaulted ones the array skipped.
TEST(ChartJson, PositionalFormLengths) {
  // Seven elements, the shortest ChartSpace array accepted here: six are refused, and the
  // remaining four of the eleven are defaulted. Five more nulls make twelve, one too many, which
  // is reported as trailing characters.
  const std::string n7 = "\"t\",null,null,[],null,[],null";
  // Thirteen elements, one short of what a ChartSeries needs, so adding a single null makes it
  // readable. Likewise axis19 holds nineteen and needs one more boolean.
  const std::string series13 = "null,[],[],\"\",null,null,null,null,null,null,null,null,null";
  const std::string axis19 =
      "null,null,null,null,null,\"value\",null,null,null,null,null,null,null,null,false,null,"
      "null,null,null";
  // The number in a message is the index of the first missing member without a default, which can
  // exceed the elements given. The eight-element ChartSeries fills indices 0 to 7; index 8 is
  // defaulted and index 9 is not, so the message says 9. In the same way `[1]` and `[1,null,null]`
  // both report 3 for ChartPointLabel. Adding, removing or reordering a model member shifts these
  // numbers.
  struct Case {
    std::string (*read)(std::string_view);
    std::string text;
    const char* message;  // empty: accepted
  } cases[] = {
      {read_error<ChartSpace>, "[" + n7 + "]", ""},
      {read_error<ChartSpace>, "[\"t\",null,null,[],null,[]]",
       "invalid length 6, expected struct ChartSpace with 11 elements"},
      {read_error<ChartSpace>, "[" + n7 + ",null,null,null,null,null]", "trailing characters"},
      {read_error<ChartSeries>, "[" + series13 + ",null]", ""},
      {read_error<ChartSeries>, "[" + series13 + "]",
       "invalid length 13, expected struct ChartSeries with 18 elements"},
      {read_error<ChartSeries>, "[null,[],[],\"\",null,null,null,null]",
       "invalid length 9, expected struct ChartSeries with 18 elements"},
      {read_error<ChartAxis>, "[" + axis19 + ",false]", ""},
      {read_error<ChartAxis>, "[" + axis19 + "]",
       "invalid length 19, expected struct ChartAxis with 26 elements"},
      {read_error<ChartPlotGroup>, "[null,null,null,null,[],[],true,null,null,false]", ""},
      {read_error<ChartPlotGroup>, "[null,null,null,null,[],[],true,null,null]",
       "invalid length 9, expected struct ChartPlotGroup with 19 elements"},
      {read_error<ChartPointLabel>, "[1,null,null]",
       "invalid length 3, expected struct ChartPointLabel with 4 elements"},
      {read_error<ChartPointLabel>, "[1]",
       "invalid length 3, expected struct ChartPointLabel with 4 elements"},
      {read_error<ChartLegend>, "[\"top\"]",
       "invalid length 1, expected struct ChartLegend with 4 elements"},
      {read_error<ChartLegend>, "[null,true]", ""},
      {read_error<ChartManualLayout>, "[0,0,1]",
       "invalid length 3, expected struct ChartManualLayout with 4 elements"},
      {read_error<ChartAxes>, "[null]", "invalid length 1, expected struct ChartAxes with 2 elements"},
      {read_error<ChartLine>, "[]", "invalid length 0, expected struct ChartLine with 3 elements"},
      {read_error<ChartLine>, "[true]", ""},
      {read_error<ChartMarker>, "[\"x\"]", "invalid length 1, expected struct ChartMarker with 3 elements"},
      {read_error<ChartMarker>, "[\"x\",4]", ""},
      {read_error<ChartPoint>, "[1,null]", "invalid length 2, expected struct ChartPoint with 3 elements"},
      {read_error<ChartDataLabels>, "[]", ""},
      {read_error<ChartTextProperties>, "[\"Arial\",12]", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.text;
}

// Null is refused for required booleans, numbers and lists, and as an element of a list of structs
// or strings, although it means absent for an optional member. Messages quote the offending scalar
// but describe an object only as a map.
TEST(ChartJson, TypeErrors) {
  struct Case {
    std::string (*read)(std::string_view);
    const char* text;
    const char* message;
  } cases[] = {
      {read_error<ChartSpace>, R"("chart")", "invalid type: string \"chart\", expected struct ChartSpace"},
      {read_error<ChartSpace>, R"({"chartType":"x","series":[],"plotGroups":[],"legend":"l"})",
       "invalid type: string \"l\", expected struct ChartLegend"},
      {read_error<ChartPlotGroup>,
       R"({"axisIds":[],"series":[],"varyColors":null,"showDataLabels":false})",
       "invalid type: null, expected a boolean"},
      {read_error<ChartSeries>, R"({"categories":[],"values":null,"color":""})",
       "invalid type: null, expected a sequence"},
      {read_error<ChartSeries>, R"({"categories":[],"values":[1,"2"],"color":""})",
       "invalid type: string \"2\", expected f64"},
      {read_error<ChartAxis>, R"({"axisType":"value","reversed":false,"hidden":false,"min":"1"})",
       "invalid type: string \"1\", expected f64"},
      {read_error<ChartAxis>, R"({"axisType":"value","reversed":false,"hidden":false,"id":5})",
       "invalid type: integer `5`, expected a string"},
      {read_error<ChartAxis>,
       R"({"axisType":"value","reversed":false,"hidden":false,"labels":["a",null]})",
       "invalid type: null, expected a string"},
      {read_error<ChartSpace>, R"({"chartType":"x","series":[],"plotGroups":[],"axisList":[null]})",
       "invalid type: null, expected struct ChartAxis"},
      {read_error<ChartSpace>, R"({"chartType":"x","series":[],"plotGroups":[null]})",
       "invalid type: null, expected struct ChartPlotGroup"},
      {read_error<ChartManualLayout>, R"({"x":null,"y":0,"w":1,"h":1})",
       "invalid type: null, expected f64"},
      {read_error<ChartDataLabels>, R"({"points":[null]})",
       "invalid type: null, expected struct ChartPointLabel"},
      {read_error<ChartDataLabels>, R"({"points":{}})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.text;
}

TEST(ChartSeriesJson, MissingPointsTravelAsNull) {
  ChartSeries s;
  // JSON has no NaN or infinity, so both become null, and the null keeps its place in the list so
  // that later values stay lined up with their categories.
  s.values = {1, NAN, 3, std::numeric_limits<double>::infinity()};
  s.color = "#4472C4";
  const std::string text = to_json(s);
  EXPECT_EQ(text, R"({"categories":[],"values":[1.0,null,3.0,null],"color":"#4472C4"})");
  ChartSeries back = read_ok<ChartSeries>(text);
  // The size must be checked with ASSERT, since the lines below index the vector.
  ASSERT_EQ(back.values.size(), 4u);
  EXPECT_EQ(back.values[0], 1);
  EXPECT_TRUE(std::isnan(back.values[1]));
  EXPECT_EQ(back.values[2], 3);
  // The trip loses information: the infinity went out as null and comes back as NaN. isnan is
  // needed because NaN never equals anything, itself included.
  EXPECT_TRUE(std::isnan(back.values[3]));
}

TEST(ChartSeriesJson, OptionalListsAndMarker) {
  // Absent, present-empty and null x values; an empty marker stays present.
  EXPECT_EQ(reread<ChartSeries>(R"({"categories":[],"values":[],"color":"","xValues":[]})"),
            R"({"categories":[],"values":[],"color":"","xValues":[]})");
  EXPECT_EQ(reread<ChartSeries>(R"({"categories":[],"values":[],"color":"","xValues":null})"),
            R"({"categories":[],"values":[],"color":""})");
  EXPECT_EQ(reread<ChartSeries>(R"({"categories":[],"values":[],"color":"","marker":{}})"),
            R"({"categories":[],"values":[],"color":"","marker":{}})");
  // index is a double, so the integer 2 is accepted and written as 2.0; name moves to the front.
  EXPECT_EQ(reread<ChartSeries>(R"({"categories":[],"values":[],"color":"","index":2,"name":"n"})"),
            R"({"name":"n","categories":[],"values":[],"color":"","index":2.0})");
}

TEST(ChartSeriesJson, NonFiniteScalarsComeBackAbsent) {
  // Unlike an element of values, an optional scalar that is not finite survives only one trip. The
  // first write gives a null key, reading takes null as absent, and the second write drops the
  // key.
  ChartSeries s;
  s.index = NAN;
  s.points = std::vector<ChartPoint>{{std::numeric_limits<double>::infinity(), 5, "#FF0000"}};
  const std::string text = to_json(s);
  EXPECT_EQ(text,
            R"({"categories":[],"values":[],"color":"","index":null,"points":[{"index":null,"explosion":5.0,"color":"#FF0000"}]})");
  EXPECT_EQ(reread<ChartSeries>(text),
            R"({"categories":[],"values":[],"color":"","points":[{"explosion":5.0,"color":"#FF0000"}]})");
}

// The two flags hiLowLines and upDownBars are written even when false, yet the reader does not
// require them. varyColors starts out true.
TEST(ChartPlotGroupJson, WriterOrderAndDefaults) {
  ChartPlotGroup g;
  EXPECT_EQ(to_json(g),
            R"({"axisIds":[],"series":[],"varyColors":true,"showDataLabels":false,"hiLowLines":false,"upDownBars":false})");
  // A set member is written even when its value is NaN or false, so gapWidth appears as null and
  // marker as false. overlap precedes gapWidth in the output although it is assigned after it.
  g.gapWidth = NAN;
  g.overlap = 10;
  g.marker = false;
  EXPECT_EQ(to_json(g),
            R"({"overlap":10.0,"gapWidth":null,"axisIds":[],"series":[],"varyColors":true,"showDataLabels":false,"hiLowLines":false,"upDownBars":false,"marker":false})");
  // The integer 150 fits a double member, the null marker reads as absent, and the unknown title
  // object is skipped.
  ChartPlotGroup back = read_ok<ChartPlotGroup>(
      R"({"axisIds":[],"series":[],"varyColors":true,"showDataLabels":false,"gapWidth":150,"marker":null,"title":{"x":1}})");
  EXPECT_EQ(back.gapWidth, 150);
  EXPECT_FALSE(back.marker.has_value());
  EXPECT_FALSE(back.hiLowLines);
}

TEST(ChartAxisJson, ShortestFormAndNumbers) {
  ChartAxis a;
  a.axisType = "value";
  // Four booleans appear even in the shortest form, though only reversed and hidden are required
  // on reading.
  EXPECT_EQ(to_json(a),
            R"({"axisType":"value","reversed":false,"hidden":false,"majorGridlines":false,"minorGridlines":false})");
  a.id = "1";
  a.title = "T";
  // The three numbers cover the writer's number forms: zero keeps a decimal point as 0.0, 1e16
  // gains a plus sign as 1e+16, and 1e-6 stays in exponent form.
  a.min = 0;
  a.max = 1e16;
  a.majorUnit = 1e-6;
  a.line = ChartLine{true, std::nullopt, 12700.5};
  EXPECT_EQ(to_json(a),
            R"({"id":"1","title":"T","min":0.0,"max":1e+16,"axisType":"value","majorUnit":1e-6,"reversed":false,"hidden":false,"majorGridlines":false,"minorGridlines":false,"line":{"none":true,"widthEmu":12700.5}})");
  // Writing what was read must give the same text again, so no digits are lost on the way.
  EXPECT_EQ(reread<ChartAxis>(to_json(a)), to_json(a));
  ChartAxis b = read_ok<ChartAxis>(
      R"({"axisType":"category","reversed":true,"hidden":false,"min":5,"labels":[],"majorGridlineLine":null})");
  EXPECT_EQ(b.min, 5.0);
  // An empty list must stay distinct from an absent one; the ASSERT guards the dereference below.
  ASSERT_TRUE(b.labels.has_value());
  EXPECT_TRUE(b.labels->empty());
  EXPECT_FALSE(b.majorGridlineLine.has_value());
  EXPECT_EQ(read_error<ChartAxis>(
                R"({"axisType":"v","reversed":false,"hidden":false,"majorGridlineLine":null,"majorGridlineLine":null})"),
            "duplicate field `majorGridlineLine`");
}

// An absent key, a null key and a null array element all mean no axis, and absent axes are not
// written.
TEST(ChartAxesJson, EmptyPairAndNullAxes) {
  EXPECT_EQ(reread<ChartAxes>("{}"), "{}");
  EXPECT_EQ(reread<ChartAxes>(R"({"category":null,"value":null})"), "{}");
  EXPECT_EQ(reread<ChartAxes>("[null,null]"), "{}");
}

TEST(ChartFillJson, ReadsEveryForm) {
  // kind may stand anywhere in an object: with color first, the reader still picks the solid form.
  // In an array kind comes first and is not counted in the lengths, so
  // `["solid","#FF0000","#00FF00"]` has length 2 and `["solid"]` length 0. Keys the chosen form
  // does not use are dropped, as with the color of none.
  struct Case {
    const char* text;
    const char* written;  // empty: refused with `message`
    const char* message;
  } cases[] = {
      {R"({"kind":"none","color":"#FF0000"})", R"({"kind":"none"})", ""},
      {R"({"color":"#FF0000","kind":"solid"})", R"({"kind":"solid","color":"#FF0000"})", ""},
      {R"({"kind":"solid"})", "", "missing field `color`"},
      {R"({"kind":"Solid"})", "",
       "unknown variant `Solid`, expected one of `none`, `solid`, `pattern`, `gradient`, `unsupported`"},
      {R"({"kind":1})", "", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":"none","kind":"none"})", "", "duplicate field `kind`"},
      {R"({"color":"#FF0000"})", "", "missing field `kind`"},
      {R"({"kind":"pattern"})", R"({"kind":"pattern"})", ""},
      {R"({"kind":"pattern","foreground":null,"background":"#00FF00"})",
       R"({"kind":"pattern","background":"#00FF00"})", ""},
      {R"({"kind":"gradient","colors":["#000000","#FFFFFF"]})",
       R"({"kind":"gradient","colors":["#000000","#FFFFFF"]})", ""},
      {R"({"kind":"gradient"})", "", "missing field `colors`"},
      {R"(["none"])", R"({"kind":"none"})", ""},
      {R"(["none",1])", "", "invalid length 1, expected 0 elements in sequence"},
      {R"(["unsupported"])", R"({"kind":"unsupported"})", ""},
      {R"(["solid","#FF0000"])", R"({"kind":"solid","color":"#FF0000"})", ""},
      {R"(["solid"])", "", "invalid length 0, expected struct variant ChartFill::Solid with 1 element"},
      {R"(["solid","#FF0000","#00FF00"])", "", "invalid length 2, expected 1 element in sequence"},
      {R"(["pattern","#FF0000"])", R"({"kind":"pattern","foreground":"#FF0000"})", ""},
      {R"(["pattern",null,null,null])", "", "invalid length 3, expected 2 elements in sequence"},
      {R"(["gradient"])", "",
       "invalid length 0, expected struct variant ChartFill::Gradient with 1 element"},
      {R"([])", "", "missing field `kind`"},
      {R"(true)", "", "invalid type: boolean `true`, expected internally tagged enum ChartFill"},
  };
  for (const auto& c : cases) {
    auto r = json::from_stored_json<ChartFill>(c.text);
    // A non-empty first character means the text should be read; rows with an empty `written` go
    // to the error branch.
    if (*c.written) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
      EXPECT_EQ(to_json(r.value()), c.written) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message(), c.message) << c.text;
    }
  }
}

// False and absent mean the same for overlay, so false is not written back; visible is required
// and stays.
TEST(ChartLegendJson, OverlayOnlyWhenTrue) {
  EXPECT_EQ(reread<ChartLegend>(R"({"visible":true,"overlay":false})"), R"({"visible":true})");
  EXPECT_EQ(reread<ChartLegend>(R"({"visible":true,"overlay":true,"position":"tr"})"),
            R"({"position":"tr","visible":true,"overlay":true})");
}

// Here, unlike the legend's overlay, a false flag is kept: unset and explicitly false are
// different states. Null still reads as unset.
TEST(ChartDataLabelsJson, FlagsKeepFalseAndPointLabelsNest) {
  EXPECT_EQ(reread<ChartDataLabels>("{}"), "{}");
  EXPECT_EQ(reread<ChartDataLabels>(R"({"showValue":false,"delete":null})"), R"({"showValue":false})");
  // The positional order is delete, showValue, showCategoryName; the elements left out are
  // defaulted.
  EXPECT_EQ(reread<ChartDataLabels>("[true,false,true]"),
            R"({"delete":true,"showValue":false,"showCategoryName":true})");
  ChartDataLabels d;
  d.showValue = true;
  d.separator = "; ";
  // Present but empty, so the key is written as [] rather than left out.
  d.points = std::vector<ChartPointLabel>{};
  EXPECT_EQ(to_json(d), R"({"showValue":true,"separator":"; ","points":[]})");
  ChartPointLabel p;
  p.index = 2;
  // The label's own labels member was never set, yet it is written as {} because the reader
  // requires that key.
  d.points->push_back(p);
  EXPECT_EQ(to_json(d),
            R"({"showValue":true,"separator":"; ","points":[{"index":2.0,"labels":{}}]})");
  EXPECT_EQ(reread<ChartDataLabels>(to_json(d)), to_json(d));
}

TEST(ChartLabelRunJson, RunsRoundTripAndErrors) {
  const std::string runs =
      R"({"labels":{},"runs":[{"text":"Sales "},{"field":"VALUE"},{"text":"\n"}]})";
  // A run is an object with a single key that names its kind and holds its text. The input has
  // labels before runs; the writer puts runs first.
  ChartPointLabel p = read_ok<ChartPointLabel>(runs);
  ASSERT_TRUE(p.runs.has_value());
  ASSERT_EQ(p.runs->size(), 3u);
  EXPECT_EQ((*p.runs)[1].kind, ChartLabelRun::Kind::Field);
  EXPECT_EQ((*p.runs)[2].value, "\n");
  EXPECT_EQ(to_json(p), R"({"runs":[{"text":"Sales "},{"field":"VALUE"},{"text":"\n"}],"labels":{}})");

  // Each text is the value of the runs key. A bare string counts as a kind name without its value:
  // `text` is known but lacks one, `other` is not known at all. An empty object, a second key or a
  // null gives only "expected value".
  struct Case {
    const char* runs;
    const char* message;
  } cases[] = {
      {R"(["text"])", "invalid type: unit variant, expected newtype variant"},
      {R"(["other"])", "unknown variant `other`, expected `text` or `field`"},
      {R"([{"value":"x"}])", "unknown variant `value`, expected `text` or `field`"},
      {R"([{"text":"a","field":"b"}])", "expected value"},
      {R"([{}])", "expected value"},
      {R"([{"text":1}])", "invalid type: integer `1`, expected a string"},
      {R"([null])", "expected value"},
      {R"([{1:2}])", "key must be a string"},
      {R"("x")", "invalid type: string \"x\", expected a sequence"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"labels":{},"runs":)") + c.runs + "}";
    EXPECT_EQ(read_error<ChartPointLabel>(text), c.message) << text;
  }
  EXPECT_EQ(reread<ChartPointLabel>(R"({"labels":{},"runs":null})"), R"({"labels":{}})");
}

TEST(ChartTextPropertiesJson, OrderAndIntegers) {
  // sizePt is set last but written first, and bold is written although false because it was set.
  ChartTextProperties t;
  t.bold = false;
  t.sizePt = 10.5;
  EXPECT_EQ(to_json(t), R"({"sizePt":10.5,"bold":false})");
  EXPECT_EQ(reread<ChartTextProperties>(R"({"sizePt":12,"x":[1,2]})"), R"({"sizePt":12.0})");
}

TEST(ChartSpaceJson, NestingLimitApplies) {
  // Data labels nest through point labels; the reader's nesting limit bounds the depth.
  std::string deep = R"({"chartType":"x","series":[],"plotGroups":[{"axisIds":[],"series":[],"varyColors":true,"showDataLabels":true,"dataLabels":)";
  std::string tail;
  // Each round opens three containers, an object, an array and an object, and tail closes the same
  // three. Seventy rounds give 210, on top of three from the surrounding chart, so the text is
  // well-formed and depth alone is the reason for refusal. The loop count must keep the total
  // above the reader's limit.
  for (int k = 0; k < 70; ++k) {
    deep += R"({"points":[{"labels":)";
    tail += "}]}";
  }
  deep += "{}" + tail + "}]}";
  auto r = chart_space_from_json(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "recursion limit exceeded");
}

}  // namespace
}  // namespace qp::parse
