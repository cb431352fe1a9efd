/*
 * Builds the connector paths from the digit n and the parallelogram from constant points, all
 * directly in box fractions.
 */
#include "geometry/flowchart_connectors.h"

#include <cmath>

namespace qp::geometry {

PresetGeometryPath preset_bent_connector(unsigned n, std::optional<double> adj1) {
  const double a = pin(0, adj1 && std::isfinite(*adj1) ? *adj1 : 0.5, 1);
  PresetGeometryPath out{path_move(0, 0), path_line(a, 0)};
  if (n == 2) {
    out.push_back(path_line(a, 1));
  } else {
    const double d = n;
    // Written as i + 2 <= n because n - 2 would wrap for an unsigned n below 2. For n = 4 the loop
    // adds (0.25, 0.5) and (0.75, 0.5).
    for (unsigned i = 1; i + 2 <= n; ++i) {
      if (i % 2 == 1)
        out.push_back(path_line(i / d, (i + 1) / d));
      else
        out.push_back(path_line((i + 1) / d, i / d));
    }
  }
  out.push_back(path_line(1, 1));
  return out;
}

PresetGeometryPath preset_curved_connector(unsigned n) {
  PresetGeometryPath out{path_move(0, 0)};
  const double steps = n - 1.0;
  for (unsigned i = 1; i < n; ++i) {
    const double c = (i - 1) / steps;
    const double d = i / steps;
    const double m = (c + d) / 2;
    // For n = 3 the first cubic leaves (0, 0) with controls (0.25, 0) and (0.25, 0.5) and ends at
    // (0.5, 0.5).
    out.push_back(path_cubic(m, c, m, d, d, d));
  }
  return out;
}

PresetGeometryPath preset_io_parallelogram() {
  static constexpr PathPoint kPoints[] = {{0.25, 0}, {1, 0}, {0.75, 1}, {0, 1}};
  return polygon_from_fractions(kPoints);
}

}  // namespace qp::geometry
