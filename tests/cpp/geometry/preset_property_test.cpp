// Random adjust values (far out of range, NaN, infinities) and random ratios over every name
// the library draws: every coordinate stays finite, outlines stay small, and the stored-value
// pins agree with what the drawing does.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "geometry/adjust_pins.h"
#include "geometry/guide_presets.h"
#include "geometry/preset_geometry.h"
#include "path_expect.h"

namespace qp::geometry {
namespace {

using testing::kNaN;
using testing::kInf;
constexpr const char* kAdjustNames[] = {"adj", "adj1", "adj2", "adj3", "adj4", "adj5", "vf"};

double random_value(std::mt19937_64& rng, bool subnormal) {
  static constexpr double kSpecial[] = {
      0,      -0.0,    1,     -1,     0.5,   kNaN,  kInf,   -kInf,  1e300, -1e300,
      1e12,   -1e12,   1e-300, 5e-324, 100,   -100,  216,    21600000, 1.1547, 0.25};
  std::uniform_int_distribution<int> kind(0, 3);
  switch (kind(rng)) {
    case 0: {
      const double v =
          kSpecial[std::uniform_int_distribution<size_t>(0, std::size(kSpecial) - 1)(rng)];
      return subnormal || std::fpclassify(v) != FP_SUBNORMAL ? v : 0.0;
    }
    case 1:
      return std::uniform_real_distribution<double>(-2, 2)(rng);
    case 2:
      return std::uniform_real_distribution<double>(-400, 400)(rng);
    default:
      return std::uniform_real_distribution<double>(0, 1)(rng);
  }
}

double random_ratio(std::mt19937_64& rng) {
  static constexpr double kSpecial[] = {0,     -1,     kNaN,  kInf,  -kInf,   1e-300, 1e300,
                                        1e-12, 1e12,   5e-324, 1,    2,       0.5};
  if (std::bernoulli_distribution(0.3)(rng))
    return kSpecial[std::uniform_int_distribution<size_t>(0, std::size(kSpecial) - 1)(rng)];
  return std::exp(std::uniform_real_distribution<double>(-5, 5)(rng));
}

AdjustValues random_values(std::mt19937_64& rng, bool subnormal = true) {
  AdjustValues values;
  for (const char* name : kAdjustNames)
    if (std::bernoulli_distribution(0.6)(rng)) values[name] = random_value(rng, subnormal);
  return values;
}

::testing::AssertionResult all_finite(const PresetGeometryPath& p) {
  for (const auto& c : p)
    for (int i = 0; i < testing::used_slots(c.tag); ++i)
      if (!std::isfinite(c.slots[i]))
        return ::testing::AssertionFailure() << "non-finite slot in " << testing::describe(p);
  return ::testing::AssertionSuccess();
}

// Equal names and values, NaN matching NaN.
bool same_values(const AdjustValues& a, const AdjustValues& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !(i->second == j->second ||
                                  (std::isnan(i->second) && std::isnan(j->second))))
      return false;
  return true;
}

TEST(PresetProperty, EveryDrawnNameStaysFiniteAndBounded) {
  std::mt19937_64 rng(20261216);
  const auto names = preset_drawn_names();
  ASSERT_GT(names.size(), 70u);
  for (std::string_view name : names) {
    for (int round = 0; round < 300; ++round) {
      const AdjustValues values = random_values(rng);
      const double ratio = random_ratio(rng);
      const auto path = preset_geometry_path(name, values, ratio);
      const auto parts = preset_geometry_eval(name, values, ratio);
      ASSERT_TRUE(path || parts) << name;
      if (path) {
        ASSERT_TRUE(all_finite(*path)) << name << " ratio " << ratio;
        ASSERT_LE(path->size(), 200u) << name;
      }
      if (parts) {
        for (const auto& part : *parts) {
          ASSERT_TRUE(all_finite(part.commands)) << name << " ratio " << ratio;
          ASSERT_LE(part.commands.size(), 200u) << name;
        }
      }
    }
  }
}

// Pinning before storing changes nothing in the drawing (up to the rounding of the guide
// evaluator's unit conversion), and pinning twice changes nothing more. The evaluator's presets
// are drawn from their sub-paths, so for them the evaluator's outline is the one compared.
// Subnormal values are left out: a bound computed from one in fractions rather than in guide
// units can round to zero, which changes the number of degenerate arc pieces.
TEST(PresetProperty, StoredPinsAgreeWithTheDrawing) {
  std::mt19937_64 rng(7);
  for (std::string_view name : preset_drawn_names()) {
    for (int round = 0; round < 200; ++round) {
      const AdjustValues values = random_values(rng, false);
      const double ratio = random_ratio(rng);
      const AdjustValues pinned = preset_pin_adjustments(name, values, ratio);
      ASSERT_EQ(pinned.size(), values.size());
      EXPECT_TRUE(same_values(preset_pin_adjustments(name, pinned, ratio), pinned)) << name;
      const auto a = preset_geometry_path(name, values, ratio);
      const auto b = preset_geometry_path(name, pinned, ratio);
      ASSERT_EQ(a.has_value(), b.has_value());
      if (a && !preset_geometry_eval_knows(name)) {
        EXPECT_TRUE(testing::paths_match(*a, *b, 1e-9)) << name << " ratio " << ratio;
      }
      const auto pa = preset_geometry_eval(name, values, ratio);
      const auto pb = preset_geometry_eval(name, pinned, ratio);
      ASSERT_EQ(pa.has_value(), pb.has_value());
      if (pa) {
        ASSERT_EQ(pa->size(), pb->size()) << name;
        for (size_t i = 0; i < pa->size(); ++i)
          EXPECT_TRUE(testing::paths_match((*pa)[i].commands, (*pb)[i].commands, 1e-9))
              << name << " ratio " << ratio;
      }
    }
  }
}

}  // namespace
}  // namespace qp::geometry
