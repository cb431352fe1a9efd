/*
 * Exercises the functions that turn single parts of a shape into stored JSON text and back.
 * Writers either give a text or refuse a number that JSON cannot hold; readers give a value or an
 * error that carries a line and column. Two narrower ways of reading are covered as well: one that
 * takes just the type tag of a stored graphic, and one that walks a stored table and passes its
 * rows one by one to a handler, whose answer decides whether the walk goes on, stops or fails.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "json_test_util.h"
#include "model/json/shape_json.h"
#include "model/json/stored_shape_texts.h"

namespace qp::model {
namespace {

// Gives an empty string on success, so an input that is wrongly accepted shows up as a mismatch
// with the expected message. text() includes the position, while message(), used further down,
// leaves it out.
template <class R>
std::string error_text(const R& r) {
  return r.ok() ? std::string() : r.error().text();
}

TEST(StoredShapeTexts, EachTextRoundTrips) {
  ShapeFill fill{model::FillType::Solid, ColorValue{}, {}};
  fill.color->rgb = "FF0000";
  auto fill_text = fill_stored_json(fill);
  ASSERT_TRUE(fill_text.ok());
  EXPECT_EQ(fill_text.value(), R"({"type":"solid","color":{"rgb":"FF0000"}})");
  EXPECT_EQ(fill_from_stored_json(fill_text.value()).value(), fill);

  ShapeOutline outline;
  // The width is a floating-point number and is written as 12700.0 even though it is set from an
  // integer. In the line end, unset width and length are written as null, whereas the unset
  // members of the outline itself are omitted.
  outline.width = 12700;
  outline.tailEnd = LineEnd{"triangle", {}, {}};
  auto outline_text = outline_stored_json(outline);
  ASSERT_TRUE(outline_text.ok());
  EXPECT_EQ(outline_text.value(),
            R"({"width":12700.0,"tailEnd":{"type":"triangle","width":null,"length":null}})");
  EXPECT_EQ(outline_from_stored_json(outline_text.value()).value(), outline);

  Placeholder ph;
  ph.index = 1;
  // This writer returns the text directly and not a result that must be checked first, unlike the
  // other writers here.
  EXPECT_EQ(placeholder_stored_json(ph),
            R"({"placeholderType":null,"index":1,"orientation":null,"size":null})");
  EXPECT_EQ(placeholder_from_stored_json(placeholder_stored_json(ph)).value(), ph);

  const std::vector<BlipEffect> effects = {BlipEffect{BlipEffect::Grayscale{}},
                                           BlipEffect{BlipEffect::Alpha{1.0}}};
  auto effects_text = blip_effects_stored_json(effects);
  ASSERT_TRUE(effects_text.ok());
  EXPECT_EQ(effects_text.value(), R"([{"type":"grayscale"},{"type":"alpha","amount":1.0}])");
  EXPECT_EQ(blip_effects_from_stored_json(effects_text.value()).value(), effects);
  // An empty list is still a text of its own, "[]", and reads back as an empty list.
  EXPECT_EQ(blip_effects_stored_json({}).value(), "[]");
  EXPECT_TRUE(blip_effects_from_stored_json("[]").value().empty());

  const GraphicFrameData chart{GraphicFrameData::ChartRef{"rId2", std::nullopt}};
  auto graphic_text = graphic_stored_json(chart);
  ASSERT_TRUE(graphic_text.ok());
  EXPECT_EQ(graphic_from_stored_json(graphic_text.value()).value(), chart);

  // The names are entered as adj2, adj1 but written as adj1, adj2, so the text follows key order
  // and not entry order. On reading, a repeated name takes its last value, here 25000.
  const AdjustValueMap adjust = {{"adj2", 0.5}, {"adj1", 0.25}};
  EXPECT_EQ(adjust_values_stored_json(adjust).value(), R"({"adj1":0.25,"adj2":0.5})");
  EXPECT_EQ(adjust_values_from_stored_json(R"({"adj":50000,"adj":25000})").value(),
            (AdjustValueMap{{"adj", 25000.0}}));
}

TEST(StoredShapeTexts, ReadersKeepTheStoredFrame) {
  struct Case {
    const char* what;
    std::string message;
  };
  // Each reader runs while this list is built, and its message is compared afterwards with the
  // entry at the same index in expected. A new case therefore needs its message at the matching
  // place.
  const std::vector<Case> cases = {
      {"fill null", error_text(fill_from_stored_json("null"))},
      {"outline null", error_text(outline_from_stored_json("null"))},
      {"placeholder null", error_text(placeholder_from_stored_json("null"))},
      {"graphic null", error_text(graphic_from_stored_json("null"))},
      {"effects null", error_text(blip_effects_from_stored_json("null"))},
      {"adjust array", error_text(adjust_values_from_stored_json("[]"))},
      {"empty", error_text(placeholder_from_stored_json(""))},
      {"blank", error_text(placeholder_from_stored_json(" \n "))},
      {"trailing", error_text(fill_from_stored_json(R"({"type":"none"} x)"))},
      {"one effect", error_text(blip_effects_from_stored_json(R"({"type":"grayscale"})"))},
      {"effect index", error_text(blip_effects_from_stored_json(R"([{"type":2}])"))},
      {"graphic index", error_text(graphic_from_stored_json(R"({"type":1,"relationshipId":"r"})"))},
      {"graphic no tag", error_text(graphic_from_stored_json(R"({"relationshipId":"r"})"))},
      {"placeholder short", error_text(placeholder_from_stored_json("[]"))},
      {"placeholder long", error_text(placeholder_from_stored_json("[null,null,null,null,null]"))},
      {"placeholder twice", error_text(placeholder_from_stored_json(R"({"index":1,"index":2})"))},
      {"placeholder index", error_text(placeholder_from_stored_json(R"({"index":-1})"))},
  };
  const std::vector<std::string> expected = {
      "invalid type: null, expected struct ShapeFill at line 1 column 4",
      "invalid type: null, expected struct ShapeOutline at line 1 column 4",
      "invalid type: null, expected struct Placeholder at line 1 column 4",
      "invalid type: null, expected internally tagged enum GraphicFrameData at line 1 column 4",
      "invalid type: null, expected a sequence at line 1 column 4",
      "invalid type: sequence, expected a map at line 1 column 1",
      "EOF while parsing a value at line 1 column 0",
      "EOF while parsing a value at line 2 column 1",
      "trailing characters at line 1 column 17",
      "invalid type: map, expected a sequence at line 1 column 1",
      "invalid type: integer `2`, expected variant identifier at line 1 column 10",
      "invalid type: integer `1`, expected variant identifier at line 1 column 9",
      "missing field `type` at line 1 column 22",
      "invalid length 0, expected struct Placeholder with 4 elements at line 1 column 2",
      "trailing characters at line 1 column 22",
      "duplicate field `index` at line 1 column 18",
      "invalid value: integer `-1`, expected u32 at line 1 column 11",
  };
  // The loop indexes both lists, so unequal sizes must end the test here before it reads past the
  // end of expected.
  ASSERT_EQ(cases.size(), expected.size());
  for (size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(cases[k].message, expected[k]) << cases[k].what;

  // 127 nested levels read as far as the type allows; the 128th fails whatever the type.
  std::string deep = R"({"type":"none","x":)" + std::string(126, '[') + std::string(126, ']') + "}";
  // The outer object is itself one level, so 126 arrays make 127. The key x is not part of a fill
  // and its value is skipped, yet its nesting still counts.
  EXPECT_TRUE(fill_from_stored_json(deep).ok());
  deep = R"({"type":"none","x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(fill_from_stored_json(deep).error().message(), "recursion limit exceeded");
}

TEST(StoredShapeTexts, WritersRefuseNonFiniteRequiredNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A gradient stop must have a position, so there is no null to fall back on and the writer
  // refuses the whole fill, naming the field.
  GradientFill gradient{model::GradientType::Linear, std::nullopt, {GradientStop{nan, ColorValue{}}}};
  auto fill = fill_stored_json(ShapeFill{FillType::Gradient, {}, gradient});
  ASSERT_FALSE(fill.ok());
  EXPECT_EQ(fill.error().kind, json::JsonWriteError::Kind::NonFinite);
  EXPECT_EQ(fill.error().message, "non-finite number in field `position` cannot be stored");

  // An optional number is written as null and reads back absent.
  gradient = GradientFill{GradientType::Linear, nan, {}};
  auto optional_angle = fill_stored_json(ShapeFill{FillType::Gradient, {}, gradient});
  ASSERT_TRUE(optional_angle.ok());
  EXPECT_EQ(optional_angle.value(), R"({"type":"gradient","gradient":{"type":"linear","angle":null,"stops":[]}})");

  // The same refusal holds for effect amounts and adjust values, and for infinity as well as for
  // NaN.
  EXPECT_FALSE(blip_effects_stored_json({BlipEffect{BlipEffect::Luminance{0, nan}}}).ok());
  EXPECT_FALSE(adjust_values_stored_json({{"adj", -std::numeric_limits<double>::infinity()}}).ok());
  Table table;
  GraphicFrameData unknown{GraphicFrameData::Unknown{std::nullopt, Picture{}}};
  // The bad number sits deep inside the picture of a graphic of unknown kind, so the refusal has
  // to come up through each enclosing level.
  std::get<GraphicFrameData::Unknown>(unknown.value).picture->common.transform.rotationDeg = nan;
  EXPECT_FALSE(graphic_stored_json(unknown).ok());
}

TEST(StoredShapeTexts, TagPeekReadsOnlyTheType) {
  // The rows come ahead of the tag and must be stepped over to reach it.
  EXPECT_EQ(graphic_tag_from_stored_json(R"({"rows":[[{}]],"type":"table"})").value(), "table");
  EXPECT_EQ(graphic_tag_from_stored_json(R"(["chart"])").value(), "chart");
  EXPECT_EQ(error_text(graphic_tag_from_stored_json(R"({"type":5})")),
            "invalid type: integer `5`, expected a string at line 1 column 9");
  EXPECT_EQ(error_text(graphic_tag_from_stored_json("[]")),
            "invalid length 0, expected struct Tag with 1 element at line 1 column 2");
  // In the array form the tag is the sole element. The second one starts at column 10, where the
  // error is reported.
  EXPECT_EQ(error_text(graphic_tag_from_stored_json(R"(["chart","x"])")),
            "trailing characters at line 1 column 10");
  EXPECT_EQ(error_text(graphic_tag_from_stored_json("{}")), "missing field `type` at line 1 column 2");
  EXPECT_EQ(error_text(graphic_tag_from_stored_json("1")),
            "invalid type: integer `1`, expected struct Tag at line 1 column 1");
}

// Record of what the handler was given. Each call appends one entry to all three lists, so equal
// indexes belong to the same call.
struct Seen {
  std::vector<size_t> grid_sizes;
  std::vector<size_t> indexes;
  std::vector<TableRow> rows;
};

TEST(StoredTableRows, HandsEachRowOverWithTheGridSoFar) {
  Table t;
  t.grid = {10, 20};
  TableRow full;
  full.height = 5;
  full.cells.resize(2);
  t.rows = {full, TableRow{}};
  const std::string stored = graphic_stored_json(GraphicFrameData{t}).value();

  Seen seen;
  // The visitor adds to this counter and does not set it, so it must start at zero for the total
  // to equal the rows of one walk.
  uint64_t counter = 0;
  auto ok = visit_stored_table(
      stored,
      [&](const std::vector<int64_t>& grid, size_t index, TableRow&& row) {
        seen.grid_sizes.push_back(grid.size());
        seen.indexes.push_back(index);
        seen.rows.push_back(std::move(row));
        return RowVisit::Continue;
      },
      counter);
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(counter, 2u);
  EXPECT_EQ(seen.indexes, (std::vector<size_t>{0, 1}));
  // Both rows see two grid columns, which also shows that the writer puts the grid ahead of the
  // rows. A row written first would see none.
  EXPECT_EQ(seen.grid_sizes, (std::vector<size_t>{2, 2}));
  EXPECT_EQ(seen.rows, t.rows);

  // Rows before "grid" see no grid; each "rows" array starts its index at 0; a text-only row
  // [] is a row of height 0 without cells.
  Seen again;
  counter = 0;
  // The repeated rows key is accepted and both arrays are visited, giving 1 + 2 = 3 rows in the
  // counter. Text after the closing brace is ignored here, while the whole-value readers above
  // refuse it.
  auto mixed = visit_stored_table(
      R"({"rows":[[]],"type":"table","grid":[1],"rows":[[],{"cells":[]}]} trailing)",
      [&](const std::vector<int64_t>& grid, size_t index, TableRow&& row) {
        again.grid_sizes.push_back(grid.size());
        again.indexes.push_back(index);
        again.rows.push_back(std::move(row));
        return RowVisit::Continue;
      },
      counter);
  ASSERT_TRUE(mixed.ok()) << mixed.error().text();
  EXPECT_EQ(again.grid_sizes, (std::vector<size_t>{0, 1, 1}));
  EXPECT_EQ(again.indexes, (std::vector<size_t>{0, 0, 1}));
  EXPECT_EQ(counter, 3u);
}

TEST(StoredTableRows, StopsAndFailsByTheHandlersAnswer) {
  // The second row, [1,2], is not a valid row. It marks how far a walk gets: one that ends at the
  // first row does not meet it.
  const char* text = R"({"rows":[{"cells":[]},[1,2],{"cells":[]}],"grid":[1]})";
  // The counter runs on through both walks below, while calls is set back in between.
  uint64_t counter = 0;
  size_t calls = 0;
  auto stop = visit_stored_table(
      text, [&](const std::vector<int64_t>&, size_t, TableRow&&) { ++calls; return RowVisit::Stop; },
      counter);
  // Stop counts as success, and the malformed second row goes unnoticed because it is not read.
  EXPECT_TRUE(stop.ok());
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(counter, 1u);

  calls = 0;
  auto fail = visit_stored_table(
      text, [&](const std::vector<int64_t>&, size_t, TableRow&&) { ++calls; return RowVisit::Fail; },
      counter);
  ASSERT_FALSE(fail.ok());
  EXPECT_EQ(fail.error().message(), "the row handler failed");
  EXPECT_EQ(calls, 1u);
  // One from the first walk plus one from this one: a row is counted even if its handler fails.
  EXPECT_EQ(counter, 2u);

  auto go_on = [](const std::vector<int64_t>&, size_t, TableRow&&) { return RowVisit::Continue; };
  struct Case {
    const char* text;
    const char* message;
  };
  // With a handler that continues, the first text now fails at its second row. The next case shows
  // that a row written as an object must have cells, although a row written as [] may do without.
  const std::vector<Case> cases = {
      {text, "data did not match any variant of untagged enum StoredRow"},
      {R"({"rows":[{"height":0}]})", "data did not match any variant of untagged enum StoredRow"},
      {R"({"grid":null})", "invalid type: null, expected a sequence"},
      {R"({"grid":[1.5]})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"rows":{}})", "invalid type: map, expected table rows"},
      {R"([])", "invalid type: sequence, expected a stored table"},
      {"", "EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    auto r = visit_stored_table(c.text, go_on, counter);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace qp::model
