/*
 * Turns a chart frame into one display primitive. scene_find_chart looks the parsed part up in an
 * index kept on the scene builder, and scene_push_chart flattens that part into a geometry input,
 * runs the geometry builder over a sink and wraps the nodes it collects. While the geometry is
 * built, text requests come back through SceneChartMeasurer, which lays out a label with the
 * deck's fonts and returns it as a text box. The builder also holds a primitive budget that charts
 * share, so each pushed chart leaves less for the next.
 */
#include "render/chart/chart_scene.h"

#include <algorithm>

#include "render/chart/chart_context.h"
#include "render/chart/chart_layout.h"
#include "render/text_box.h"
#include "style/theme_font.h"

namespace qp::render {

namespace {

// The NUL ends the part path and the next character tells whether a theme path follows, so a
// missing theme and an empty one give different keys: "a", NUL, "0" against "a", NUL, "1".
std::string chart_index_key(std::string_view part_path, const std::optional<std::string>& theme_path) {
  std::string key(part_path);
  key.push_back('\0');
  if (theme_path) {
    key.push_back('1');
    key += *theme_path;
  } else {
    key.push_back('0');
  }
  return key;
}

std::string_view chart_kind_label(std::string_view t) {
  if (t == "bar") return "bar chart";
  if (t == "pie" || t == "ofPie") return "pie chart";
  if (t == "line") return "line chart";
  if (t == "area") return "area chart";
  if (t == "radar") return "radar chart";
  if (t == "stock") return "stock chart";
  if (t == "bubble") return "bubble chart";
  if (t == "scatter") return "scatter chart";
  if (t == "surface") return "surface chart";
  if (t == "doughnut") return "doughnut chart";
  return "column chart";
}

uint64_t series_length(const model::ChartSeries& s) {
  // Lists may differ in length, so the longest one counts; absent x values or bubble sizes count
  // as 0.
  return std::max({s.categories.size(), s.values.size(), s.xValues ? s.xValues->size() : size_t(0),
                   s.bubbleSizes ? s.bubbleSizes->size() : size_t(0)});
}

}  // namespace

TextBoxPrimitive chart_label_primitive(const text::TextLabelLayout& label, const text::TextLabelRequest& request,
                                       const std::string& shape_id) {
  TextBoxPrimitive p;
  p.box = PrimitiveBox{request.objectId, shape_id, label.boxX, label.boxY, label.boxW, label.boxH,
                       DisplayTransform{label.rotation, false, false}};
  DisplayParagraph para;
  para.align = label.centered ? ParagraphAlign::Center : ParagraphAlign::Left;
  ParagraphRun run;
  run.text = request.text;
  run.fontFamily = label.family;
  run.color = request.color;
  // Layout works at 96 pixels to the inch and a point is 1/72 inch, so 16 px becomes 12 pt.
  run.fontSizePt = label.sizePx * 72.0f / 96.0f;
  run.bold = label.bold;
  run.italic = label.italic;
  para.runs.push_back(std::move(run));
  p.paragraphs.push_back(std::move(para));
  p.lines.push_back(display_text_line(label.line));
  return p;
}

SceneResult<TextBoxPrimitive> SceneChartMeasurer::layout_text(const text::TextLabelRequest& request) {
  if (!fonts_) return err(scene_error_from_layout(text::LayoutError::no_font()));
  auto laid = text::layout_text_label(*fonts_, theme_, log_, request);
  if (!laid) return err(scene_error_from_layout(laid.error()));
  return chart_label_primitive(*laid, request, shapeId_);
}

std::string chart_caption(const model::ChartSpace& chart) {
  const std::string title = chart.title && !chart.title->empty() ? *chart.title : "Untitled chart";
  std::string_view kind;
  // More than one group makes a combo, even when the groups share a type. A single group's own
  // type goes before the chart's.
  if (chart.plotGroups.size() > 1) {
    kind = "combo chart";
  } else if (chart.plotGroups.size() == 1 && chart.plotGroups[0].chartType) {
    kind = chart_kind_label(*chart.plotGroups[0].chartType);
  } else {
    kind = chart_kind_label(chart.chartType);
  }
  uint64_t series = 0, categories = 0;
  auto count = [&](const std::vector<model::ChartSeries>& list) {
    for (const model::ChartSeries& s : list) {
      ++series;
      // Categories take the maximum while series add up: series of 4, 6 and 5 entries read "3
      // series, 6 categories".
      categories = std::max(categories, series_length(s));
    }
  };
  // Group series are counted just when the chart lists none itself, so the two lists are never
  // added together.
  if (!chart.series.empty()) {
    count(chart.series);
  } else {
    for (const model::ChartPlotGroup& g : chart.plotGroups) count(g.series);
  }
  return title + ", " + std::string(kind) + ", " + std::to_string(series) + " series, " + std::to_string(categories) +
         " categories";
}

const model::ChartPart* scene_find_chart(SceneBuilder& scene, const std::optional<std::string>& part_path) {
  if (!part_path || !scene.package) return nullptr;
  // Built on the first lookup and reused. The entries point into the package's charts, which must
  // therefore stay in place while the index is in use.
  if (!scene.chartIndex) {
    scene.chartIndex.emplace();
    for (const model::ChartPart& part : scene.package->charts) {
      scene.chartIndex->emplace(chart_index_key(part.partPath, part.themePartPath), &part);
    }
  }
  auto it = scene.chartIndex->find(chart_index_key(*part_path, scene.themePartPath));
  return it == scene.chartIndex->end() ? nullptr : it->second;
}

SceneStatus scene_push_chart(SceneBuilder& scene, const SceneNodeBox& node, const model::ChartPart& part) {
  // The geometry input holds a view of this string, so it has to live until the build below
  // returns.
  const std::string minor_font = style::theme_font_resolve_ref(&scene.theme, "+mn-lt");
  const chart::ChartGeometryInput input = chart::chart_geometry_input(part.chart, std::string_view(minor_font));
  SceneChartMeasurer measurer(scene.engine.fonts, &scene.theme, node.key, scene.fontLog);
  chart::ChartSceneSink sink;
  sink.measurer = &measurer;
  sink.nodeBudget = scene.chartPrimitiveBudget;
  sink.objectId = node.objectId;
  chart::chart_build_geometry(input, chart::ChartBox{node.x, node.y, node.w, node.h}, sink);
  // Leaves before the budget is charged and before anything is appended to the scene's primitives.
  if (sink.error) return err(std::move(*sink.error));
  // The counter is unsigned, so the charge is capped at what is left: 5 left and 8 nodes gives 0
  // instead of wrapping. It must read the size before the nodes are moved out below.
  scene.chartPrimitiveBudget -= std::min<uint64_t>(scene.chartPrimitiveBudget, sink.nodes.size());
  ChartPrimitive primitive;
  primitive.box = node.primitive_box();
  primitive.name = node.name;
  primitive.label = chart_caption(part.chart);
  primitive.primitives = std::move(sink.nodes);
  scene.primitives.push_back(DisplayPrimitive{std::move(primitive)});
  return Unit{};
}

}  // namespace qp::render
