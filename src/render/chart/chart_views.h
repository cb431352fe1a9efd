// Read-only views of the chart model for chart geometry. The scene builds them from a parsed
// ChartSpace before a chart is laid out; they borrow every text and number list from the model
// (which must outlive the layout) and own only what they compute: merged data-label settings and
// the point overrides of a series.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/chart/chart_space.h"

namespace qp::render::chart {

using OptText = std::optional<std::string_view>;

// A text that is there and not empty.
inline bool chart_text_present(const OptText& t) { return t && !t->empty(); }

struct ChartTextView {
  std::optional<double> sizePt;
  std::optional<double> spacingPt;
  OptText font;
  OptText color;
  std::optional<bool> bold;
  std::optional<bool> italic;
};

struct ChartLineView {
  std::optional<double> widthEmu;
  OptText color;
  bool none = false;
};

enum class ChartAxisKind : uint8_t { Category = 0, Value = 1, Date = 2, Series = 3 };

struct ChartAxisView {
  std::optional<double> min, max;
  std::optional<double> logarithmicBase;
  std::optional<double> majorUnit, minorUnit;
  std::optional<ChartTextView> text;
  std::optional<ChartLineView> majorGridlineLine, minorGridlineLine;
  std::optional<ChartLineView> line;
  OptText id;
  OptText majorTickMark, minorTickMark;
  OptText crossBetween;
  OptText numberFormat;
  OptText position;
  OptText title;
  bool reversed = false, majorGridlines = false, minorGridlines = false, hidden = false;
  ChartAxisKind kind = ChartAxisKind::Category;
};

// Marker symbols; 255 also stands for "no marker" where a symbol is chosen for drawing.
enum ChartMarkerSymbol : uint8_t {
  kMarkerAuto = 0,
  kMarkerNone = 1,
  kMarkerCircle = 2,
  kMarkerDash = 3,
  kMarkerDiamond = 4,
  kMarkerDot = 5,
  kMarkerPlus = 6,
  kMarkerSquare = 7,
  kMarkerStar = 8,
  kMarkerTriangle = 9,
  kMarkerX = 10,
  kMarkerOther = 255,
};

// Effective data-label settings; an absent optional of this type means "no labels".
struct ChartLabelSettings {
  ChartTextView text;
  OptText separator, position, numberFormat;
  bool showValue = false, showCategoryName = false, showSeriesName = false;
  bool showPercent = false, showLegendKey = false, showBubbleSize = false;
};
using ChartLabels = std::optional<ChartLabelSettings>;

struct ChartPointMarker {
  std::optional<double> size;
  uint8_t symbol = kMarkerOther;
};

struct ChartPointOverride {
  bool hasIndex = false;
  uint64_t index = 0;
  std::optional<double> value;  // the builders here never set it
  std::optional<double> explosion;
  std::optional<ChartPointMarker> marker;  // the builders here never set it
  ChartLabels labels;
  OptText color;
  OptText labelText;
  const std::vector<model::ChartLabelRun>* labelRuns = nullptr;
};

struct ChartSeriesView {
  bool marker = false;
  std::optional<double> markerSize;
  uint8_t markerSymbol = kMarkerOther;
  ChartLabels labels;
  std::optional<ChartLineView> line;
  std::vector<ChartPointOverride> points;
  std::span<const std::string> categories;
  std::span<const double> values;
  std::span<const double> xValues;
  std::span<const double> bubbleSizes;
  OptText name;
  std::string_view color;
  OptText grouping;
  bool smooth = false;
};

struct ChartPlotGroupView {
  std::optional<double> overlap, gapWidth, holeSize, firstSliceAngle, bubbleScale;
  std::vector<ChartSeriesView> series;
  std::span<const std::string> axisIds;
  OptText chartType, grouping, scatterStyle, radarStyle, sizeRepresents;
  bool varyColors = false;
  bool hiLowLines = false, upDownBars = false;
  std::optional<bool> wireframe, marker;
};

struct ChartFillView {
  enum class Kind : uint8_t { None, Solid, Pattern, Gradient, Unsupported };
  Kind kind = Kind::None;
  std::string_view color;           // solid
  OptText foreground, background;   // pattern
  std::span<const std::string> colors;  // gradient
};

struct ChartGeometryInput {
  ChartTextView text, titleText, legendText;
  std::optional<std::array<double, 4>> plotLayout;  // x, y, w, h fractions
  std::optional<double> valueMin, valueMax;
  ChartFillView fill;
  std::vector<ChartSeriesView> series;
  std::vector<ChartPlotGroupView> groups;
  std::vector<ChartAxisView> axes;
  OptText legendPosition;
  bool legendVisible = false, legendOverlay = false;
  std::string_view chartType;
  OptText title;
  OptText categoryAxisTitle, valueAxisTitle;
};

ChartTextView chart_text_view(const model::ChartTextProperties& props);
ChartAxisView chart_axis_geometry_view(const model::ChartAxis& axis);
// `group_labels`: the dataLabels of the series' plot group, none for top-level series.
ChartSeriesView chart_series_geometry_view(const model::ChartSeries& series,
                                           const model::ChartDataLabels* group_labels);
// Levels most specific first: point label of the series, series, point label of the group, group.
ChartLabels chart_merge_label_settings(const model::ChartDataLabels* l1, const model::ChartDataLabels* l2,
                                       const model::ChartDataLabels* l3, const model::ChartDataLabels* l4);

// The whole input of one chart, with the implicit value labels of groups that show data labels
// without settings. `text_font`, when given, stands in for a chart-wide font the model lacks.
ChartGeometryInput chart_geometry_input(const model::ChartSpace& space, OptText text_font = std::nullopt);

}  // namespace qp::render::chart
