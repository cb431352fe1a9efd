// The one path by which chart geometry reaches the scene: builders hand rectangles, texts, lines
// and paths to the ChartCanvas, which turns each into one display primitive appended to the
// sink that the scene lends for the chart. Two budgets bound it: the chart's own primitive count
// and the slide's node budget. Labels are measured through the sink's text measurer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/chart/chart_views.h"
#include "render/display_list.h"
#include "render/scene_error.h"
#include "text/label_layout.h"

namespace qp::render::chart {

// Primitives one chart may emit.
inline constexpr uint64_t kChartPrimitiveBudget = 100000;
// Series and point overrides one chart plots.
inline constexpr uint64_t kChartSeriesBudget = 1024;
inline constexpr uint64_t kChartOverrideBudget = 200000;
// Characters (Unicode scalar values) a chart label keeps.
inline constexpr size_t kChartLabelChars = 120;

// Lays out one-line labels for chart geometry. `measure_text` forwards to `layout_text`.
class ChartTextMeasurer {
 public:
  virtual ~ChartTextMeasurer() = default;
  virtual SceneResult<TextBoxPrimitive> layout_text(const text::TextLabelRequest& request) = 0;
  SceneResult<TextBoxPrimitive> measure_text(const text::TextLabelRequest& request) { return layout_text(request); }
};

// What the scene lends the geometry of one chart.
struct ChartSceneSink {
  std::optional<SceneError> error;  // the first error; once set nothing more is accepted
  std::vector<DisplayPrimitive> nodes;
  ChartTextMeasurer* measurer = nullptr;
  uint64_t nodeBudget = 0;  // decreased by one for every appended node
  uint32_t objectId = 0;
  // Label widths measured so far in this chart, by label and style.
  std::unordered_map<std::string, std::optional<double>> widthCache;
};

struct ChartCanvas {
  ChartSceneSink& sink;
  uint64_t remaining = kChartPrimitiveBudget;

  // Whether nothing more can be drawn: no primitives left, no node budget or an error held.
  bool exhausted() const { return remaining == 0 || sink.nodeBudget == 0 || sink.error.has_value(); }
};

struct ChartTextStyle {
  std::string font;
  double sizePx = 10;
  double letterSpacingPx = 0;
  uint16_t weight = 400;
  bool italic = false;
  std::string color;
};

using ChartPathCommand = model::GeometryPathCommand;  // points in slide pixels

struct ChartRectPrimitive {
  std::string color;
  double x = 0, y = 0, width = 0, height = 0;
};
struct ChartTextPrimitive {
  std::string label;
  ChartTextStyle style;
  double x = 0, y = 0, maxWidth = 0, rotation = 0;
  uint8_t anchor = 0;  // 1 centres the text in the box of width maxWidth
};
struct ChartLinePrimitive {
  std::string color;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, width = 0;
};
struct ChartPathPrimitive {
  std::vector<ChartPathCommand> commands;
  std::string fill;
  std::optional<std::string> strokeColor;
  double strokeWidth = 0;
  double minX = 0, minY = 0, boxWidth = 0, boxHeight = 0;
};
using ChartPrimitive = std::variant<ChartRectPrimitive, ChartTextPrimitive, ChartLinePrimitive, ChartPathPrimitive>;

struct ChartBox {
  double x = 0, y = 0, w = 0, h = 0;
};

// Turns a primitive into one node of the sink; true when a node was appended.
bool chart_emit_primitive(ChartSceneSink& sink, ChartPrimitive primitive);

void chart_emit_rect(ChartCanvas& canvas, std::string_view color, double x, double y, double width, double height);
void chart_emit_text(ChartCanvas& canvas, std::string_view label, const ChartTextStyle& style, uint8_t anchor,
                     double x, double y, double max_width, double rotation);
void chart_emit_line(ChartCanvas& canvas, std::string_view color, double x1, double y1, double x2, double y2,
                     double width);
void chart_emit_path(ChartCanvas& canvas, const ChartBox& box, std::vector<ChartPathCommand> commands,
                     std::string_view fill, std::optional<std::pair<std::string_view, double>> stroke);

// The width of the label's first laid-out line, or none (no lines, an exhausted sink, or an
// error, which the sink then keeps).
std::optional<double> chart_measure_label(ChartSceneSink& sink, std::string_view label, const ChartTextStyle& style);

// A colour text with a leading "#".
std::string chart_color_text(std::string_view text);
ChartTextStyle chart_text_style(const ChartTextView* view, uint16_t default_weight, double default_size);
// `over` merged field by field over `base`.
ChartTextView chart_merge_text_view(const ChartTextView& over, const ChartTextView& base);

// The first `n` Unicode scalar values of a text.
std::string_view chart_cut_label(std::string_view text, size_t n = kChartLabelChars);

struct ChartPlottedSeries {
  const ChartSeriesView* view = nullptr;
  std::vector<std::pair<uint64_t, uint64_t>> indexed;  // (point index, position), by index
  std::optional<uint64_t> firstUnindexed;
};

struct ChartBudget {
  uint64_t series = kChartSeriesBudget;
  uint64_t overrides = kChartOverrideBudget;
};

std::vector<ChartPlottedSeries> chart_budget_series(std::span<const ChartSeriesView> views, ChartBudget& budget);

std::optional<std::array<uint8_t, 3>> color_parse_hex_rgb(std::string_view text);
// The next (r, g, b, a) of a list of colour texts; sets `error` and gives none on a bad entry.
std::optional<std::array<uint8_t, 4>> parse_hex_rgba_list_next(std::span<const std::string> list, size_t& at,
                                                                bool& error);

}  // namespace qp::render::chart

namespace qp::render::chart {

// Unicode white space: space, tab to carriage return, next line, no-break space, ogham space
// mark, en quad to hair space, line and paragraph separators, narrow no-break space, medium
// mathematical space and ideographic space.
bool chart_is_white_space(char32_t c);
// The text without white space at either end.
std::string_view chart_trim(std::string_view text);
// The pieces between line feeds; a trailing line feed gives a final empty piece.
std::vector<std::string_view> chart_split_lines(std::string_view text);
// The number of Unicode scalar values.
size_t chart_char_count(std::string_view text);

}  // namespace qp::render::chart
