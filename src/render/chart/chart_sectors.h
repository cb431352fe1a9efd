// Sector and radar shapes.
#pragma once

#include <utility>
#include <vector>

#include "render/chart/chart_context.h"
#include "render/chart/chart_scale.h"

namespace qp::render::chart {

// One slice from angle a0 to a1 (radians, clockwise on screen); H > 0 leaves a hole.
std::vector<ChartPathCommand> chart_sector_path(double cx, double cy, double R, double H, double a0, double a1);
// The points of a radar series on spokes [first, end) of m.
std::vector<std::pair<double, double>> chart_radar_points(const ChartPlottedSeries& series, const ChartAxisScale& scale,
                                                          double R, double cx, double cy, uint64_t m, bool reversed,
                                                          uint64_t first, uint64_t end);

}  // namespace qp::render::chart
