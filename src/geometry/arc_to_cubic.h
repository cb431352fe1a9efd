// Elliptical arcs of custom paths (their arcTo command) as cubic Bézier segments, in the model's
// path commands and within the path's command budget. Preset outlines draw their arcs with
// `path_arc_to` (geometry/preset_path.h), which cuts the sweep at quarter turns of the ellipse.
//
// The arc starts at the current point, on an axis-aligned ellipse with radii wR and hR, at the
// polar angle stAng, and sweeps swAng (both in 60000ths of a degree; the sweep keeps its sign and
// may exceed a full turn). Polar angles are mapped to the ellipse's parametric angles; the sweep
// is cut into n equal parametric steps of at most a quarter turn, each drawn as one cubic with
// control arms k = 4/3 tan(step / 4). Error bound: every point of every segment lies within
// 2.8e-4 times the larger radius of the exact ellipse (the quarter-circle bound of 2.73e-4 of
// the radius, carried through the axis scaling).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry/preset_path.h"
#include "model/geometry.h"

namespace qp::geometry {

struct ArcSegments {
  std::vector<model::GeometryPathCommand::Cubic> cubics;  // empty for a zero sweep
  PathPoint end;                                          // the new current point
};

// Converts one arc. Coordinates are fractions of the path box (path_w by path_h); the radii are
// in path units. `budget` is the number of command units left before the arc took its own unit;
// a sweep of more quarter turns than that, or more segments than the units left after the arc's
// own, fails. Non-finite intermediate values fail too. The caller checks that the radii are
// finite and positive.
std::optional<ArcSegments> arc_to_cubics(PathPoint current, double wR, double hR, double stAng,
                                         double swAng, double path_w, double path_h,
                                         uint32_t budget);

}  // namespace qp::geometry
