// Comparison helpers for geometry tests: paths are compared command by command, on the slots
// each tag uses, exactly or within a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/guide_presets.h"
#include "geometry/preset_geometry.h"
#include "geometry/preset_path.h"

namespace qp::geometry::testing {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = std::numbers::pi;

inline int used_slots(PathTag tag) {
  switch (tag) {
    case PathTag::move:
    case PathTag::line:
      return 2;
    case PathTag::quadratic:
      return 4;
    case PathTag::cubic:
      return 6;
    case PathTag::close:
      return 0;
  }
  return 0;
}

inline std::string describe(const PresetGeometryPath& p) {
  std::ostringstream out;
  for (const auto& c : p) {
    out << "MLQCZ"[static_cast<int>(c.tag)];
    for (int i = 0; i < used_slots(c.tag); ++i) out << (i ? "," : " ") << c.slots[i];
    out << "; ";
  }
  return out.str();
}

// Equal tags everywhere, and every used slot within `tol` (0 means exactly equal).
inline ::testing::AssertionResult paths_match(const PresetGeometryPath& actual,
                                              const PresetGeometryPath& expected,
                                              double tol = 0) {
  auto fail = [&](const std::string& why) {
    return ::testing::AssertionFailure() << why << "\n  actual:   " << describe(actual)
                                         << "\n  expected: " << describe(expected);
  };
  if (actual.size() != expected.size()) return fail("command counts differ");
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i].tag != expected[i].tag) return fail("tag differs at " + std::to_string(i));
    for (int s = 0; s < used_slots(actual[i].tag); ++s) {
      const double a = actual[i].slots[s];
      const double e = expected[i].slots[s];
      if (tol == 0 ? a != e : !(std::fabs(a - e) <= tol))
        return fail("slot " + std::to_string(s) + " differs at " + std::to_string(i));
    }
  }
  return ::testing::AssertionSuccess();
}

// A closed polygon: move, lines, close.
inline PresetGeometryPath polygon(std::vector<PathPoint> points) {
  return polygon_from_fractions(points);
}

// The end point of a command (its last used pair).
inline PathPoint end_point(const PathCommand& c) {
  const int n = used_slots(c.tag);
  if (n == 0) return {};
  return {c.slots[n - 2], c.slots[n - 1]};
}

inline size_t count_tag(const PresetGeometryPath& p, PathTag tag) {
  size_t n = 0;
  for (const auto& c : p) n += c.tag == tag;
  return n;
}

// The dispatcher's outline, or an empty path (and a failure) when it gives none.
inline PresetGeometryPath draw(std::string_view name, const AdjustValues& values = {},
                               double ratio = 1) {
  auto p = preset_geometry_path(name, values, ratio);
  EXPECT_TRUE(p.has_value()) << name;
  return p.value_or(PresetGeometryPath{});
}

// The evaluator's sub-paths, or none (and a failure) when it does not know the name.
inline std::vector<PresetSubPath> eval(std::string_view name, const AdjustValues& values = {},
                                       double ratio = 1) {
  auto r = preset_geometry_eval(name, values, ratio);
  EXPECT_TRUE(r.has_value()) << name;
  return r.value_or(std::vector<PresetSubPath>{});
}

// A command's end point, within `tol` of (x, y).
inline void expect_point(const PathCommand& c, double x, double y, double tol = 1e-5) {
  EXPECT_NEAR(end_point(c).x, x, tol);
  EXPECT_NEAR(end_point(c).y, y, tol);
}

}  // namespace qp::geometry::testing
