// Text formatting of a chart element (title, axis, legend, data labels).
#pragma once

#include <optional>
#include <string>

namespace qp::model {

struct ChartTextProperties {
  std::optional<std::string> font;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<double> sizePt;
  std::optional<double> spacingPt;
  std::optional<std::string> color;

  bool operator==(const ChartTextProperties&) const = default;
};

}  // namespace qp::model
