// The path model shared by every preset shape builder.
//
// A preset outline is a list of path commands whose coordinates are fractions of the shape's box:
// (0, 0) is the top-left corner, (1, 1) the bottom-right, y grows downwards. Values outside 0..1
// occur (callout tails, control points). Each command is a tag and six slots; the slots a tag
// does not use carry no meaning. Builders that think in lengths of the box's shorter side use a
// ShapePathBuilder, which divides every point by the box's size in those units.
//
// Adjust values are the shape's handles, keyed by their DrawingML guide names ("adj",
// "adj1"..., "vf") and stored as fractions: the DrawingML value divided by 100000, angles too
// (162.0 is 270 degrees). A builder reading a value that is missing or not finite takes its own
// default, then pins the value into its range (lower bound first, then upper bound). Nothing in
// this folder fails: bad input is defaulted, pinned or treated as a square box.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qp::geometry {

// The command tags; the numeric values are part of the contract with the scene.
enum class PathTag : uint64_t {
  move = 0,       // x, y
  line = 1,       // x, y
  quadratic = 2,  // cpx, cpy, x, y
  cubic = 3,      // cp1x, cp1y, cp2x, cp2y, x, y
  close = 4,      // no slots
};

struct PathCommand {
  PathTag tag = PathTag::move;
  std::array<double, 6> slots{};

  bool operator==(const PathCommand&) const = default;
};

// An outline in box fractions, in drawing order.
using PresetGeometryPath = std::vector<PathCommand>;

PathCommand path_move(double x, double y);
PathCommand path_line(double x, double y);
PathCommand path_quadratic(double cpx, double cpy, double x, double y);
PathCommand path_cubic(double c1x, double c1y, double c2x, double c2y, double x, double y);
PathCommand path_close();

// Adjust name -> value as a fraction. Lookup is by exact bytes of the name.
using AdjustValues = std::map<std::string, double, std::less<>>;

std::optional<double> adjust_value_lookup(const AdjustValues& values, std::string_view name);

// The builders' reading rule: the stored value when present and finite, else `fallback`; then
// pinned into lo..hi (lower bound applied first, so lo wins when hi < lo).
double adjust_read(const AdjustValues& values, std::string_view name, double fallback, double lo,
                   double hi);
double pin(double lo, double v, double hi);

// The box in shape units: one of W and H is 1, the other the longer side over the shorter
// (bounded by 1e12). A ratio (width / height) that is zero, negative, infinite or NaN gives
// the square box.
struct ShapeUnits {
  double w = 1;
  double h = 1;
};
ShapeUnits shape_units(double ratio);

// max(ratio, 1) for a positive finite ratio, else 1; unlike ShapeUnits::w it has no upper bound.
double widening_factor(double ratio);
// An inset `a` scaled down along the longer side: a / max(factor, 1) for a positive finite factor,
// else `a` unchanged.
double over_widening(double a, double factor);

inline constexpr double kPi = std::numbers::pi;

// Builds a path in shape units; every emitted point is divided by (w, h).
class ShapePathBuilder {
 public:
  ShapePathBuilder(double w, double h) : w_(w), h_(h) {}

  void move_to(double x, double y);
  void line_to(double x, double y);
  void quad_to(double cx, double cy, double x, double y);
  void cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y);
  void close();

  double x() const { return x_; }
  double y() const { return y_; }
  double w() const { return w_; }
  double h() const { return h_; }
  const PresetGeometryPath& commands() const { return commands_; }
  PresetGeometryPath take() { return std::move(commands_); }

 private:
  double w_;
  double h_;
  double x_ = 0;
  double y_ = 0;
  PresetGeometryPath commands_;
};

// The DrawingML arcTo: the current point lies on the ellipse of radii (wR, hR) at the visual
// angle stAng (radians, clockwise on screen); the arc sweeps swAng. Appends one cubic per piece
// of at most a quarter turn (at most eight pieces; a zero sweep gives one degenerate cubic).
void path_arc_to(ShapePathBuilder& b, double wR, double hR, double stAng, double swAng);

struct PathPoint {
  double x = 0;
  double y = 0;
};

// A closed polygon: the first point a move, every further point a line, then a close (so k
// points give k + 1 commands).
PresetGeometryPath polygon_from_fractions(std::span<const PathPoint> points);
// The same with points in shape units, divided by (w, h) first.
PresetGeometryPath polygon_from_shape_units(std::span<const PathPoint> points, double w,
                                            double h);
// The regular polygon of n corners inscribed in the box's ellipse, first corner top centre,
// running clockwise on screen.
PresetGeometryPath preset_regular_polygon(unsigned n);

}  // namespace qp::geometry
