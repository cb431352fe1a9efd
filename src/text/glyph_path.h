// Glyph paths: the outline of one glyph as move, line, quadratic, cubic and close commands,
// in font units when cached and in the painter's coordinates when handed to a path sink.
#pragma once

#include <cstdint>
#include <vector>

namespace qp::text {

struct PathPoint {
  float x = 0;
  float y = 0;
  bool operator==(const PathPoint&) const = default;
};

enum class PathVerb : uint8_t {
  Move,   // one point
  Line,   // one point
  Quad,   // control point, end point
  Cubic,  // two control points, end point
  Close,  // no point; every contour ends with exactly one
};

struct GlyphPath {
  std::vector<PathVerb> verbs;
  std::vector<PathPoint> points;

  bool empty() const { return verbs.empty(); }
  bool operator==(const GlyphPath&) const = default;
};

// An affine map in the painter's layout: x' = sx x + kx y + tx, y' = ky x + sy y + ty.
struct Transform2D {
  float sx = 1, ky = 0, kx = 0, sy = 1, tx = 0, ty = 0;

  PathPoint map(PathPoint p) const { return {sx * p.x + kx * p.y + tx, ky * p.x + sy * p.y + ty}; }
};

// Where glyph drawing sends its paths: the painter implements it over its pixmap, with the
// paint and the optional clip mask of the current primitive. The path is already mapped into
// the painter's device coordinates and is filled with the non-zero winding rule.
class PathSink {
 public:
  virtual ~PathSink() = default;
  virtual void fill_path(const GlyphPath& path) = 0;
};

}  // namespace qp::text
