// The chart model of one chart part: ChartSpace and its whole-chart records (chart-area fill,
// legend, manual plot layout).
//
// Every record owns its members by value; there are no shared members or back references.
// Text is UTF-8, numbers are 64-bit floats, colours are text ("#" and six or eight hexadecimal
// digits as the parser makes them). Absent members are empty optionals, so an absent list stays
// distinct from a present empty one.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/chart/chart_axis.h"
#include "model/chart/chart_labels.h"
#include "model/chart/chart_plot_group.h"
#include "model/chart/chart_series.h"
#include "model/value_members.h"

namespace qp::model {

// Background fill of the chart area: one of five kinds.
struct ChartFill {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Solid {
    std::string color;
    bool operator==(const Solid&) const = default;
  };
  // The model keeps only the pattern's two colours.
  struct Pattern {
    std::optional<std::string> foreground;
    std::optional<std::string> background;
    bool operator==(const Pattern&) const = default;
  };
  // The model keeps only the stop colours, in stop order.
  struct Gradient {
    std::vector<std::string> colors;
    bool operator==(const Gradient&) const = default;
  };
  // A fill the model does not represent (picture, group, unresolvable colours).
  struct Unsupported {
    bool operator==(const Unsupported&) const = default;
  };

  std::variant<None, Solid, Pattern, Gradient, Unsupported> value;

  bool operator==(const ChartFill&) const = default;
};

struct ChartLegend {
  std::optional<std::string> position;  // "right", "left", "top", "bottom" or "topRight"
  bool visible = true;
  bool overlay = false;
  std::optional<ChartTextProperties> text;

  bool operator==(const ChartLegend&) const = default;
};

// Manual placement of the inner plot area, fractions of the chart area.
struct ChartManualLayout {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;

  bool operator==(const ChartManualLayout&) const = default;
};

struct ChartSpace {
  std::string chartType;  // from the first plot group
  std::optional<std::string> title;
  std::optional<ChartLegend> legend;
  std::vector<ChartSeries> series;  // copies of every group's series, group by group
  std::optional<ChartAxes> axes;
  std::vector<ChartPlotGroup> plotGroups;
  std::optional<std::vector<ChartAxis>> axisList;
  std::optional<ChartTextProperties> text;
  std::optional<ChartTextProperties> titleText;
  std::optional<ChartFill> fill;
  std::optional<ChartManualLayout> plotLayout;

  QP_MODEL_VALUE_MEMBERS(ChartSpace);  // compiled once (model/value_members.h)
};

}  // namespace qp::model
