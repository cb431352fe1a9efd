/*
 * Checks the layout of tables inside a graphic frame: column widths, row heights, spans, fills and
 * cell stories. The fixture builds a model table from pixel sizes, pushes it with scene_push_table
 * and reads the resulting TablePrimitive, whose own list holds the fills and text boxes of the
 * cells. The last test instead goes through the graphic frame entry, with data that is no table.
 */
#include "render/table_layout.h"

#include <gtest/gtest.h>

#include "render/graphic_frame.h"
#include "render/text_box.h"
#include "text_scene_fixture.h"

namespace qp::render {
namespace {

class TableLayout : public testing::TextScene {
 protected:
  // An empty string gives a cell without paragraphs, not one with an empty paragraph.
  static model::TableCell cell(std::string text = "") {
    model::TableCell c;
    if (!text.empty()) {
      model::TextParagraph p;
      p.runs.push_back(model::TextRun{text, {}, {}, {}, false});
      c.text.paragraphs.push_back(std::move(p));
    }
    return c;
  }
  // Column widths come in pixels and are stored as EMU, 9525 to the pixel; rows are 30 px high
  // unless a test changes them.
  static model::Table grid(std::vector<int64_t> px, size_t rows = 1) {
    model::Table t;
    for (int64_t v : px) t.grid.push_back(v * 9525);
    for (size_t r = 0; r < rows; ++r) {
      model::TableRow row;
      row.height = 30 * 9525;
      row.cells.resize(px.size());
      t.rows.push_back(row);
    }
    return t;
  }
  // The reference points into scene.primitives, so it must be read before the next push or clear,
  // which can make it invalid.
  const TablePrimitive& push(const model::Table& t, float w, float h = 100, float rotation = 0) {
    SceneNodeBox node{7, "frame", "Table 1", 10, 20, w, h, rotation};
    auto s = scene_push_table(scene, node, t, {});
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message());
    return std::get<TablePrimitive>(scene.primitives.back().value);
  }
  // The boxes of the cells' text boxes, in cell order.
  static std::vector<PrimitiveBox> text_boxes(const TablePrimitive& t) {
    std::vector<PrimitiveBox> out;
    for (const DisplayPrimitive& p : t.primitives) {
      if (const auto* tb = std::get_if<TextBoxPrimitive>(&p.value)) out.push_back(tb->box);
    }
    return out;
  }
};

TEST_F(TableLayout, ColumnsAreFittedToTheFrame) {
  // Three 96 px columns in a 192 px frame shrink by 2/3 to 64. A zero width column gets a share
  // equal to its neighbours': 100 of 300 px, and in the 150 px frame all three end at 50.
  struct Case {
    std::vector<int64_t> grid;
    float frame;
    std::vector<float> widths;
  } cases[] = {
      {{96, 96, 96}, 192, {64, 64, 64}},
      {{100, 0, 100}, 300, {100, 100, 100}},
      {{100, 0, 100}, 150, {50, 50, 50}},
  };
  for (const Case& c : cases) {
    scene.primitives.clear();
    const TablePrimitive& t = push(grid(c.grid), c.frame);
    auto boxes = text_boxes(t);
    ASSERT_EQ(boxes.size(), c.widths.size());
    for (size_t i = 0; i < boxes.size(); ++i) EXPECT_NEAR(boxes[i].w, c.widths[i], 1e-3) << c.frame << " " << i;
    EXPECT_FLOAT_EQ(boxes.back().x + boxes.back().w, 10 + c.frame);
  }
  EXPECT_EQ(std::get<TablePrimitive>(scene.primitives.back().value).label, "Table, 1 rows, 3 columns");
}

TEST_F(TableLayout, RowsGrowWithTheirText) {
  model::Table t = grid({100});
  // With a zero row height the text alone decides: 28.8 + 9.6 = 38.4 px, well over the frame's 10.
  t.rows[0].height = 0;
  t.rows[0].cells[0] = cell("Line");
  const TablePrimitive& p = push(t, 100, 10);
  auto boxes = text_boxes(p);
  // One line of 18 pt text (the default size): 1.2 × 24 px, plus 9.6 px of insets.
  EXPECT_NEAR(boxes[0].h, 28.8f + 9.6f, 1e-3);
  EXPECT_NEAR(p.box.h, 28.8f + 9.6f, 1e-3);  // the laid-out height exceeds the frame's
}

TEST_F(TableLayout, CellTextIsMeasuredWhereItIsLaidOut) {
  model::Table t = grid({60, 60}, 2);
  t.rows[0].cells[0] = cell("first cell text that wraps");
  t.rows[1].cells[1] = cell("second");
  // A final layout at another width would miss the cache and add entries. The two cells without
  // text count too, which makes four.
  push(t, 120);
  // One cache entry per cell: the final layout of each cell is served by its measurement.
  EXPECT_EQ(fonts.layout_cache().cache.entries.size(), 4u);
}

TEST_F(TableLayout, RowSpansGrowTheirLastRow) {
  model::Table t = grid({100}, 2);
  model::TableCell& tall = t.rows[0].cells[0];
  // This assignment replaces the whole cell, so the span and insets have to be set after it.
  tall = cell("Tall");
  tall.rowSpan = 2;
  tall.text.insetTop = tall.text.insetBottom = 0;
  // 75 pt is 100 px, while the two rows have only 60 px, so 40 px must be added.
  tall.text.paragraphs[0].properties.lineSpacing = model::LineSpacing{model::LineSpacing::Type::Points, 75};
  t.rows[1].cells[0].merged = true;
  const TablePrimitive& p = push(t, 100);
  auto boxes = text_boxes(p);
  ASSERT_EQ(boxes.size(), 1u);  // the merged cell draws nothing
  EXPECT_NEAR(boxes[0].h, 100.0f, 1e-3);
  EXPECT_NEAR(p.box.h, 100.0f, 1e-3);
}

TEST_F(TableLayout, MergedCellsCountTowardTheShapeLimit) {
  model::Table t = grid({50, 50});
  t.rows[0].cells[1].merged = true;
  // One more unit gives 20000, which is still allowed; the merged cell is the second unit and
  // passes the limit.
  scene.shapeCount = 19999;
  SceneNodeBox node{7, "frame", "T", 0, 0, 100, 30};
  auto s = scene_push_table(scene, node, t, {});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "render resource limit exceeded: more than 20000 shapes");
}

TEST_F(TableLayout, StylesFillsAndBorders) {
  model::Table t = grid({50, 50});
  t.properties.firstRow = true;
  t.properties.styleId = "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}";  // built in, not in the package
  size_t styled = 0;
  for (const DisplayPrimitive& p : push(t, 100).primitives) styled += p.shape() ? 1 : 0;
  EXPECT_GT(styled, 0u);
  t.properties.styleId = "{00000000-0000-0000-0000-000000000000}";
  for (const DisplayPrimitive& p : push(t, 100).primitives) EXPECT_FALSE(p.shape());
  // The cell's own fill is drawn without a style.
  model::ColorValue red;
  red.rgb = "FF0000";
  t.rows[0].cells[0].fill = model::ShapeFill{model::FillType::Solid, red, std::nullopt};
  const TablePrimitive& own = push(t, 100);
  ASSERT_TRUE(own.primitives[0].shape());
  EXPECT_EQ(own.primitives[0].shape()->geometry.text(), "rect");
  EXPECT_EQ(std::get<DisplayPaint::Solid>(own.primitives[0].shape()->fill->value).color, "#FF0000");
}

TEST_F(TableLayout, RotatedTablesKeepTheirFrameHeight) {
  model::Table t = grid({100}, 3);
  // Three 30 px rows need 90 px and the upright table grows to that; turned by 30 degrees it keeps
  // the 50 px of its frame.
  EXPECT_FLOAT_EQ(push(t, 100, 50).box.h, 90.0f);
  EXPECT_FLOAT_EQ(push(t, 100, 50, 30).box.h, 50.0f);
}

TEST_F(TableLayout, CellStoriesComeFirstThenInheritedText) {
  model::Table t = grid({50, 50});
  t.rows[0].cells[1] = cell("own");
  // One story for two cells: the first cell takes it, and the second falls back to an id built
  // from the frame's key, the row and the column, here 0 and 1.
  std::vector<deck::StorySnapshot> stories{deck::StorySnapshot{"story:cell:0", 1, {}}};
  SceneNodeBox node{7, "frame", "T", 0, 0, 100, 30};
  ASSERT_TRUE(scene_push_table(scene, node, t, stories).ok());
  std::vector<std::string> ids;
  for (const DisplayPrimitive& p : std::get<TablePrimitive>(scene.primitives.back().value).primitives) {
    if (const auto* tb = std::get_if<TextBoxPrimitive>(&p.value)) ids.push_back(*tb->storyId);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"story:cell:0", "inherited:frame:table:0:1"}));
}

TEST_F(TableLayout, ChartsAndMissingDiagramsArePlaceholders) {
  model::GraphicFrameData chart{model::GraphicFrameData::ChartRef{"rId2", std::nullopt}};
  // The diagram names a drawing part that can't be found, so it gets a labelled placeholder like
  // the chart.
  model::GraphicFrameData diagram{model::GraphicFrameData::DiagramRef{{}, "/ppt/diagrams/drawing9.xml"}};
  for (const auto* data : {&chart, &diagram}) {
    GraphicFrameRequest r;
    r.node = SceneNodeBox{1, "k", "n", 0, 0, 10, 10};
    r.data = data;
    ASSERT_TRUE(scene_push_graphic_frame(scene, r).ok());
  }
  EXPECT_EQ(std::get<PlaceholderPrimitive>(scene.primitives[0].value).label, "Chart");
  EXPECT_EQ(std::get<PlaceholderPrimitive>(scene.primitives[1].value).label, "Diagram");
}

}  // namespace
}  // namespace qp::render
