// Shared by the guide presets: the guide-unit box and its built-in guides, the
// formula functions, adjust reading in guide units, and a path builder that takes guide-unit
// points and 60000ths-of-a-degree angles.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "geometry/guide_presets.h"
#include "geometry/preset_path.h"

namespace qp::geometry::guides {

inline constexpr double kSs = 100000;  // the shorter side
inline constexpr double kSsd8 = 12500;
inline constexpr double kCd2 = 10800000;  // half a turn
inline constexpr double kCd4 = 5400000;   // a quarter turn
inline constexpr double k3Cd4 = 16200000;
inline constexpr double kTurn = 21600000;

// The box and the built-in guides.
struct Box {
  double w = kSs;
  double h = kSs;
  double l() const { return 0; }
  double t() const { return 0; }
  double r() const { return w; }
  double b() const { return h; }
  double hc() const { return w / 2; }
  double vc() const { return h / 2; }
  double wd2() const { return w / 2; }
  double hd2() const { return h / 2; }
  double wd4() const { return w / 4; }
  double wd6() const { return w / 6; }
  double wd8() const { return w / 8; }
  double wd32() const { return w / 32; }
  double hd6() const { return h / 6; }
};

inline Box box_for_ratio(double ratio) {
  Box box;
  if (std::isfinite(ratio) && ratio > 0) box.w = kSs * std::min(std::max(ratio, 1.0), 1e12);
  const double inverse = 1 / ratio;
  if (std::isfinite(inverse) && inverse > 0) box.h = kSs * std::min(std::max(inverse, 1.0), 1e12);
  return box;
}

// An adjust value in guide units: the stored fraction (or the default when missing or not
// finite), clamped to +-1e12, times 100000. The preset pins it afterwards.
inline double adjust(const AdjustValues& values, std::string_view name, double fallback) {
  double v = fallback;
  if (auto stored = adjust_value_lookup(values, name); stored && std::isfinite(*stored))
    v = *stored;
  return std::clamp(v, -1e12, 1e12) * kSs;
}

inline double radians(double a) { return a * std::numbers::pi / 10800000; }
inline double sin_a(double a) { return std::sin(radians(a)); }
inline double cos_a(double a) { return std::cos(radians(a)); }
inline double tan_a(double a) { return std::tan(radians(a)); }
inline double cat2(double k, double x, double y) { return k * std::cos(std::atan2(y, x)); }
inline double sat2(double k, double x, double y) { return k * std::sin(std::atan2(y, x)); }
// atan2(y, x) in 60000ths of a degree; (0, 0) gives 0.
inline double at2(double x, double y) { return std::atan2(y, x) * 57.29577951308232 * 60000; }
// The quotient, or 0 where the divisor is exactly zero.
inline double div0(double a, double b) { return b == 0 ? 0 : a / b; }
// The conditional operator: a when x > 0, else b.
inline double if_pos(double x, double a, double b) { return x > 0 ? a : b; }

// The point of the ellipse with radii (rw, rh) about the origin that lies in the direction
// `ang` (60000ths of a degree), as the definitions compute it through cat2 and sat2.
struct Offset {
  double dx;
  double dy;
};
inline Offset ellipse_offset(double rw, double rh, double ang) {
  const double wt = rw * sin_a(ang);
  const double ht = rh * cos_a(ang);
  return {cat2(rw, ht, wt), sat2(rh, ht, wt)};
}

// A path in guide units, emitted in box fractions (or in a fixed path space of the given size).
class Path {
 public:
  Path(double w, double h) : b_(w, h) {}
  explicit Path(const Box& box) : b_(box.w, box.h) {}
  Path& M(double x, double y) { return b_.move_to(x, y), *this; }
  Path& L(double x, double y) { return b_.line_to(x, y), *this; }
  Path& Q(double x1, double y1, double x, double y) { return b_.quad_to(x1, y1, x, y), *this; }
  Path& A(double wr, double hr, double st, double sw) {
    path_arc_to(b_, wr, hr, radians(st), radians(sw));
    return *this;
  }
  Path& Z() { return b_.close(), *this; }
  PresetSubPath done(bool stroked, PresetPathFill fill) { return {b_.take(), stroked, fill}; }

 private:
  ShapePathBuilder b_;
};

// circularArrow's band for the pinned a1, a5 and enAng: thicknesses, the outer (1), inner (2)
// and middle (3) radii, and the arrow tip's offset from the centre.
struct CircularArrowBand {
  double th = 0, thh = 0;
  double rw1 = 0, rh1 = 0, rw2 = 0, rh2 = 0, rw3 = 0, rh3 = 0;
  double dx_h = 0, dy_h = 0;
};
CircularArrowBand circular_arrow_band(double a1, double a5, double en_ang, const Box& g);

// circularArrow's adjust values pinned in guide units, with the bound of the arrowhead angle.
struct CircularArrowPins {
  double a5 = 0, a1 = 0, en_ang = 0, st_ang = 0, max_ang = 0, a_ang = 0;
};
CircularArrowPins circular_arrow_pins(const AdjustValues& values, const Box& g);
// The largest angle the arrowhead may span.
double circular_arrow_max_angle(double a1, double a5, double en_ang, const Box& g);

// The evaluator's presets; each returns its sub-paths before merging.
std::vector<PresetSubPath> cloud_callout(const AdjustValues& values, const Box& box);
std::vector<PresetSubPath> circular_arrow(const AdjustValues& values, const Box& box);

}  // namespace qp::geometry::guides
