/*
 * Works out the bounds a preset puts on its adjust values and clamps values to them, from one
 * table of ordered steps. Both public functions go through run_steps, which finds the preset's
 * row, derives the box sizes from the ratio and walks the steps. It stores each clamped value in a
 * Pinned object, so a later range function that depends on that value reads it clamped. A callback
 * receives the name and range of each step: one caller keeps a single range, the other clamps a
 * copy of the given values.
 */
#include "geometry/adjust_pins.h"

#include <array>
#include <cmath>

#include "geometry/guide_units.h"
#include "geometry/name_table.h"
#include "geometry/stars_symbols.h"

namespace qp::geometry {

namespace {

// The box as the builders see it.
struct BoxUnits {
  double ratio;
  ShapeUnits u;  // shape units, bounded by 1e12
  double s;      // the widening factor, unbounded
};

// Adjust values already pinned (or defaulted) when a later range needs them.
class Pinned {
 public:
  explicit Pinned(const AdjustValues& given) : given_(given) {}
  // Looks first among the values already pinned, then among the given ones, and uses the fallback
  // last. A given NaN or infinity counts as missing, so it cannot reach a later range.
  double get(std::string_view name, double fallback) const {
    if (auto v = adjust_value_lookup(done_, name)) return *v;
    if (auto v = adjust_value_lookup(given_, name); v && std::isfinite(*v)) return *v;
    return fallback;
  }
  void set(std::string_view name, double v) { done_[std::string(name)] = v; }

 private:
  const AdjustValues& given_;
  AdjustValues done_;
};

using RangeFn = AdjustRange (*)(const Pinned&, const BoxUnits&);

struct PinStep {
  std::string_view adjust;
  double fallback;
  RangeFn range;
};

struct PresetPins {
  std::string_view name;
  std::array<PinStep, 5> steps;  // in reading order; unused steps have no range
};

template <int Lo, int Hi, int Den = 1>
AdjustRange constant(const Pinned&, const BoxUnits&) {
  return {static_cast<double>(Lo) / Den, static_cast<double>(Hi) / Den};
}
AdjustRange up_to_s(const Pinned&, const BoxUnits& b) { return {0, b.s}; }
AdjustRange up_to_half_s(const Pinned&, const BoxUnits& b) { return {0, b.s / 2}; }
AdjustRange up_to_w(const Pinned&, const BoxUnits& b) { return {0, b.u.w}; }
AdjustRange up_to_h(const Pinned&, const BoxUnits& b) { return {0, b.u.h}; }
AdjustRange hexagon_vf(const Pinned&, const BoxUnits&) { return {0, 1.1547}; }
AdjustRange math_multiply(const Pinned&, const BoxUnits&) { return {0, 0.51965}; }
AdjustRange ribbon_adj1(const Pinned&, const BoxUnits&) { return {0, 0.33333}; }
AdjustRange callout_tail(const Pinned&, const BoxUnits&) { return {-100, 100}; }

// Straight block arrows: the head may span the arrow's whole length.
double arrow_length(double along) { return std::isfinite(along) && along > 1 ? along : 1.0; }
AdjustRange horizontal_head(const Pinned&, const BoxUnits& b) {
  return {0, arrow_length(b.ratio)};
}
// A tall box has a ratio below 1, so the length is its inverse: ratio 0.5 gives 0..2, while ratio
// 2 gives 0.5, which arrow_length raises to 1.
AdjustRange vertical_head(const Pinned&, const BoxUnits& b) {
  return {0, arrow_length(1 / b.ratio)};
}

// A given adj2 of 0.8 has been pinned to 0.5 by the step before, so the limit here is 1 and not
// 1.6.
AdjustRange bent_arrow_adj1(const Pinned& p, const BoxUnits&) {
  return {0, 2 * p.get("adj2", 0.25)};
}
// With the defaults and a 1 by 1 box, dh2 is 0.25 - 0.125 = 0.125 and the limit is the smaller of
// 0.75 and 0.875. The three values read here must have been pinned by earlier steps.
AdjustRange bent_arrow_adj4(const Pinned& p, const BoxUnits& b) {
  const double dh2 = p.get("adj2", 0.25) - p.get("adj1", 0.25) / 2;
  return {0, std::min(b.u.w - p.get("adj3", 0.25), b.u.h - dh2)};
}

// An adj1 of 0.8 gives 0.7..0.8; at 0.25 the lower bound would be -0.125 and is raised to 0. Since
// adj1 is at most 1 by now, the lower bound cannot pass the upper one.
AdjustRange ellipse_ribbon_adj3(const Pinned& p, const BoxUnits&) {
  const double a1 = p.get("adj1", 0.25);
  return {std::max(0.0, a1 - (1 - a1) / 2), a1};
}

// The ten guide presets take their own pins, since the slide scene draws
// them from its sub-paths: cloudCallout's tail is therefore not pinned (the evaluator leaves it
// free, while the single outline bounds it to +-100). The evaluator pins in guide units (the shorter side 100000); these are its bounds as
// fractions.
AdjustRange angle(const Pinned&, const BoxUnits&) { return {0, 215.99999}; }
AdjustRange positive_angle(const Pinned&, const BoxUnits&) { return {0.00001, 215.99999}; }
// The limit shrinks as adj2 nears either end: 0.5 allows a quarter of the height, 0.2 a tenth, and
// 0 or 1 nothing. Dividing by kSs turns guide units into fractions.
AdjustRange brace_adj1(const Pinned& p, const BoxUnits& b) {
  const double a2 = p.get("adj2", 0.5);
  return {0, std::min(1 - a2, a2) / 2 * guides::box_for_ratio(b.ratio).h / guides::kSs};
}
AdjustRange swoosh_adj1(const Pinned&, const BoxUnits&) { return {0.00001, 0.75}; }
AdjustRange swoosh_adj2(const Pinned&, const BoxUnits& b) {
  return {0, 0.7 * guides::box_for_ratio(b.ratio).w / guides::kSs};
}
AdjustRange circular_adj1(const Pinned& p, const BoxUnits&) {
  return {0, 2 * p.get("adj5", 0.125)};
}
// Has to run after the steps for adj5, adj1 and adj3, because the limit on the angle is computed
// from their pinned values.
AdjustRange circular_adj2(const Pinned& p, const BoxUnits& b) {
  const AdjustValues pinned{{"adj1", p.get("adj1", 0.125)},
                            {"adj3", p.get("adj3", 204.57681)},
                            {"adj5", p.get("adj5", 0.125)}};
  const auto pins = guides::circular_arrow_pins(pinned, guides::box_for_ratio(b.ratio));
  return {0, pins.max_ang / guides::kSs};
}

constexpr PinStep unit_range(std::string_view adjust, double fallback) {
  return {adjust, fallback, constant<0, 1>};
}
constexpr PinStep half_range(std::string_view adjust, double fallback) {
  return {adjust, fallback, constant<0, 1, 2>};
}
constexpr PinStep middle_range(std::string_view adjust, double fallback) {
  return {adjust, fallback, constant<1, 3, 4>};  // 0.25..0.75
}

// Rows list their steps in the order they must run, not by name: bentArrow pins adj2 before adj1,
// and circularArrow starts with adj5. A step moved ahead of one it depends on would compute its
// range from the unpinned value.
const PresetPins kPins[] = {
    {"triangle", {{unit_range("adj", 0.5)}}},
    {"isosTriangle", {{unit_range("adj", 0.5)}}},
    {"parallelogram", {{{"adj", 0.25, up_to_s}}}},
    {"trapezoid", {{{"adj", 0.25, up_to_half_s}}}},
    {"hexagon", {{{"adj", 0.25, up_to_half_s}, {"vf", 1.1547, hexagon_vf}}}},
    {"octagon", {{half_range("adj", 0.29289)}}},
    {"roundRect", {{half_range("adj", 0.16667)}}},
    {"bentConnector2", {{unit_range("adj1", 0.5)}}},
    {"bentConnector3", {{unit_range("adj1", 0.5)}}},
    {"bentConnector4", {{unit_range("adj1", 0.5)}}},
    {"bentConnector5", {{unit_range("adj1", 0.5)}}},
    {"rightArrow", {{unit_range("adj1", 0.5), {"adj2", 0.5, horizontal_head}}}},
    {"leftArrow", {{unit_range("adj1", 0.5), {"adj2", 0.5, horizontal_head}}}},
    {"upArrow", {{unit_range("adj1", 0.5), {"adj2", 0.5, vertical_head}}}},
    {"downArrow", {{unit_range("adj1", 0.5), {"adj2", 0.5, vertical_head}}}},
    {"chevron", {{{"adj", 0.5, up_to_s}}}},
    {"homePlate", {{{"adj", 0.5, up_to_s}}}},
    {"bentArrow",
     {{half_range("adj2", 0.25), {"adj1", 0.25, bent_arrow_adj1}, half_range("adj3", 0.25),
       {"adj4", 0.4375, bent_arrow_adj4}}}},
    {"plus", {{half_range("adj", 0.25)}}},
    {"donut", {{half_range("adj", 0.25)}}},
    {"noSmoking", {{half_range("adj", 0.1875)}}},
    {"corner", {{{"adj1", 0.5, up_to_h}, {"adj2", 0.5, up_to_w}}}},
    {"foldedCorner", {{half_range("adj", 0.16667)}}},
    {"mathMultiply", {{{"adj1", 0.2352, math_multiply}}}},
    {"wedgeEllipseCallout",
     {{{"adj1", -0.20833, callout_tail}, {"adj2", 0.625, callout_tail}}}},
    {"wedgeRoundRectCallout",
     {{{"adj1", -0.20833, callout_tail}, {"adj2", 0.625, callout_tail}, half_range("adj3", 0.16667)}}},
    {"ribbon", {{{"adj1", 0.16667, ribbon_adj1}, middle_range("adj2", 0.5)}}},
    {"ellipseRibbon",
     {{unit_range("adj1", 0.25), middle_range("adj2", 0.5), {"adj3", 0.125, ellipse_ribbon_adj3}}}},
    {"arc", {{{"adj1", 162.0, angle}, {"adj2", 0.0, angle}}}},
    {"cube", {{unit_range("adj", 0.25)}}},
    {"ribbon2", {{{"adj1", 0.16667, ribbon_adj1}, middle_range("adj2", 0.5)}}},
    {"leftBrace", {{unit_range("adj2", 0.5), {"adj1", 0.08333, brace_adj1}}}},
    {"rightBrace", {{unit_range("adj2", 0.5), {"adj1", 0.08333, brace_adj1}}}},
    {"swooshArrow", {{{"adj1", 0.25, swoosh_adj1}, {"adj2", 0.16667, swoosh_adj2}}}},
    {"circularArrow",
     {{{"adj5", 0.125, constant<0, 1, 4>}, {"adj1", 0.125, circular_adj1},
       {"adj3", 204.57681, positive_angle}, {"adj4", 108.0, angle},
       {"adj2", 11.42319, circular_adj2}}}},
};

// Every star pins its inner ratio to 0..0.5 (no range depends on it, so its default, which
// differs from star to star, is not needed here).
constexpr PresetPins kStarPins = {"star", {{half_range("adj", 0)}}};

// Runs the preset's pin steps over `given`; calls `visit` for each step with its range.
template <class Visit>
void run_steps(std::string_view preset, const AdjustValues& given, double ratio, Visit visit) {
  const PresetPins* pins = find_named<PresetPins>(kPins, preset);
  if (!pins && preset_star_spec(preset)) pins = &kStarPins;
  // An unknown preset visits nothing, so one caller returns no range and the other returns the
  // values as given.
  if (!pins) return;
  const BoxUnits box{ratio, shape_units(ratio), widening_factor(ratio)};
  Pinned pinned(given);
  for (const auto& step : pins->steps) {
    // Steps left out of a row are value-initialised, so the first null range marks the end.
    if (!step.range) break;
    const AdjustRange range = step.range(pinned, box);
    // The default is pinned and stored too. For ellipseRibbon with adj1 at 0.1 and no adj3, the
    // default 0.125 is stored as 0.1.
    pinned.set(step.adjust, pin(range.lo, pinned.get(step.adjust, step.fallback), range.hi));
    visit(step.adjust, range);
  }
}

}  // namespace

std::optional<AdjustRange> preset_adjust_range(std::string_view preset, std::string_view adjust,
                                               const AdjustValues& values, double ratio) {
  std::optional<AdjustRange> out;
  run_steps(preset, values, ratio, [&](std::string_view name, const AdjustRange& range) {
    if (name == adjust) out = range;
  });
  return out;
}

AdjustValues preset_pin_adjustments(std::string_view preset, const AdjustValues& given,
                                    double ratio) {
  AdjustValues out = given;
  // Names missing from the copy are skipped, so defaults used during the run are not added. A
  // non-finite value stays in the result, though later ranges were computed from the default in
  // its place.
  run_steps(preset, given, ratio, [&](std::string_view name, const AdjustRange& range) {
    auto it = out.find(name);
    if (it != out.end() && std::isfinite(it->second))
      it->second = pin(range.lo, it->second, range.hi);
  });
  return out;
}

}  // namespace qp::geometry
