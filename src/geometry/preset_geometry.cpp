/*
 * Resolves a preset name into one outline in box fractions. The table of hand-drawn names is
 * searched first and so takes precedence; a hit yields an outline kind, and the switch on that
 * kind runs a local builder or one from the sibling headers. A miss goes to the star family or the
 * guide evaluator, depending on how the name begins. Local builders read their adjust values
 * through adjust_read and convert insets measured in shorter sides into fractions of the box.
 * Nothing is kept between calls, and a name that cannot be drawn as a single outline yields
 * nullopt.
 */
#include "geometry/preset_geometry.h"
#include "geometry/preset_path.h"

#include <cmath>

#include "geometry/block_arrows.h"
#include "geometry/callouts_ribbons.h"
#include "geometry/flowchart_connectors.h"
#include "geometry/guide_presets.h"
#include "geometry/name_table.h"
#include "geometry/stars_symbols.h"

namespace qp::geometry {

namespace {

// Names a way of drawing rather than a preset, so several table rows may share one value. A new
// value needs its own case in preset_geometry_path, or its names fall through to nullopt there.
enum class Outline {
  rect,
  line,
  ellipse,
  diamond,
  triangle,
  right_triangle,
  parallelogram,
  trapezoid,
  hexagon,
  octagon,
  regular_polygon,  // n corners
  round_rect,
  terminator,
  io_parallelogram,
  bent_connector,    // n corners
  curved_connector,  // n
  block_arrow,       // n: the ArrowDirection
  up_down_arrow,
  left_right_arrow,
  chevron,
  home_plate,
  plus,
  shape_units,  // drawn by `build` in a box of shape units
};

using ShapeUnitBuilder = PresetGeometryPath (*)(const AdjustValues&, double w, double h);

// The outline decides what `n` means: a corner count for regular_polygon, a cast ArrowDirection
// for block_arrow. `build` is called without a null test, so a shape_units row must set it.
struct OutlineEntry {
  std::string_view name;
  Outline outline;
  unsigned n = 0;                    // the outline's parameter, where it takes one
  ShapeUnitBuilder build = nullptr;  // for Outline::shape_units
};

// Packs the direction into the table's plain `n`; the block_arrow case casts it back.
constexpr unsigned direction(ArrowDirection d) { return static_cast<unsigned>(d); }

// Every name drawn by hand, aliases included (several flowchart symbols are drawn as their
// nearest simple outline).
constexpr OutlineEntry kOutlines[] = {
    {"rect", Outline::rect},
    {"textBox", Outline::rect},
    {"flowChartProcess", Outline::rect},
    {"flowChartAlternateProcess", Outline::rect},
    {"flowChartPredefinedProcess", Outline::rect},
    {"flowChartInternalStorage", Outline::rect},
    {"flowChartDisplay", Outline::rect},
    {"flowChartPreparation", Outline::rect},
    {"flowChartManualOperation", Outline::rect},
    {"flowChartMagneticTape", Outline::rect},
    {"flowChartMagneticDisk", Outline::rect},
    {"flowChartMagneticDrum", Outline::rect},
    {"line", Outline::line},
    {"straightConnector1", Outline::line},
    {"ellipse", Outline::ellipse},
    {"flowChartConnector", Outline::ellipse},
    {"diamond", Outline::diamond},
    {"flowChartDecision", Outline::diamond},
    {"triangle", Outline::triangle},
    {"isosTriangle", Outline::triangle},
    {"rtTriangle", Outline::right_triangle},
    {"parallelogram", Outline::parallelogram},
    {"trapezoid", Outline::trapezoid},
    {"hexagon", Outline::hexagon},
    {"octagon", Outline::octagon},
    {"pentagon", Outline::regular_polygon, 5},
    {"flowChartOffpageConnector", Outline::regular_polygon, 5},
    {"heptagon", Outline::regular_polygon, 7},
    {"decagon", Outline::regular_polygon, 10},
    {"dodecagon", Outline::regular_polygon, 12},
    {"roundRect", Outline::round_rect},
    {"flowChartTerminator", Outline::terminator},
    {"flowChartInputOutput", Outline::io_parallelogram},
    {"flowChartManualInput", Outline::io_parallelogram},
    {"bentConnector2", Outline::bent_connector, 2},
    {"bentConnector3", Outline::bent_connector, 3},
    {"bentConnector4", Outline::bent_connector, 4},
    {"bentConnector5", Outline::bent_connector, 5},
    {"curvedConnector2", Outline::curved_connector, 2},
    {"curvedConnector3", Outline::curved_connector, 3},
    {"curvedConnector4", Outline::curved_connector, 4},
    {"curvedConnector5", Outline::curved_connector, 5},
    {"upArrow", Outline::block_arrow, direction(ArrowDirection::up)},
    {"downArrow", Outline::block_arrow, direction(ArrowDirection::down)},
    {"leftArrow", Outline::block_arrow, direction(ArrowDirection::left)},
    {"rightArrow", Outline::block_arrow, direction(ArrowDirection::right)},
    {"upDownArrow", Outline::up_down_arrow},
    {"leftRightArrow", Outline::left_right_arrow},
    {"chevron", Outline::chevron},
    {"homePlate", Outline::home_plate},
    {"bentArrow", Outline::shape_units, 0, preset_bent_arrow},
    {"plus", Outline::plus},
    {"donut", Outline::shape_units, 0, preset_donut},
    {"noSmoking", Outline::shape_units, 0, preset_no_smoking},
    {"corner", Outline::shape_units, 0, preset_corner},
    {"foldedCorner", Outline::shape_units, 0, preset_folded_corner},
    {"mathMultiply", Outline::shape_units, 0, preset_math_multiply},
    {"wedgeEllipseCallout", Outline::shape_units, 0, preset_wedge_ellipse_callout},
    {"wedgeRoundRectCallout", Outline::shape_units, 0, preset_wedge_round_rect_callout},
    {"cloudCallout", Outline::shape_units, 0, preset_cloud_callout},
    {"ribbon", Outline::shape_units, 0, preset_ribbon},
    {"ellipseRibbon", Outline::shape_units, 0, preset_ellipse_ribbon},
};

// The scan stops at the first match, so a second row with the same name would have no effect. The
// result points into the static table and stays valid, and null means the name is not drawn by
// hand.
const OutlineEntry* find_outline(std::string_view name) {
  return find_named<OutlineEntry>(kOutlines, name);
}

// a / max(factor, 1), dividing by 1 when the factor is not a positive finite number.
PresetGeometryPath rectangle() {
  static constexpr PathPoint kCorners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  return polygon_from_fractions(kCorners);
}

// Four quarter arcs from the right middle, clockwise on screen through bottom, left and top. No
// ratio is needed, because fractions of the box stretch the circle into the box's ellipse.
PresetGeometryPath ellipse() {
  constexpr double kNear = 0.22385762508460322;  // 0.5 - half the circle constant
  constexpr double kFar = 0.7761423749153968;    // 0.5 + half the circle constant
  return {
      path_move(1, 0.5),
      path_cubic(1, kFar, kFar, 1, 0.5, 1),
      path_cubic(kNear, 1, 0, kFar, 0, 0.5),
      path_cubic(0, kNear, kNear, 0, 0.5, 0),
      path_cubic(kFar, 0, 1, kNear, 1, 0.5),
      path_close(),
  };
}

PresetGeometryPath diamond() {
  static constexpr PathPoint kCorners[] = {{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}};
  return polygon_from_fractions(kCorners);
}

PresetGeometryPath triangle(const AdjustValues& values) {
  // Slides the apex along the top edge: 0 puts it above the left corner, 0.5 in the middle, 1
  // above the right corner.
  const double a = adjust_read(values, "adj", 0.5, 0, 1);
  const PathPoint corners[] = {{a, 0}, {1, 1}, {0, 1}};
  return polygon_from_fractions(corners);
}

PresetGeometryPath right_triangle() {
  static constexpr PathPoint kCorners[] = {{0, 0}, {1, 1}, {0, 1}};
  return polygon_from_fractions(kCorners);
}

PresetGeometryPath parallelogram(const AdjustValues& values, double ratio) {
  const double s = widening_factor(ratio);
  // The stored value counts shorter sides while corners are fractions of the width, hence the
  // division by s. With ratio 2 and adj 0.25, s is 2 and o is 0.125. The bound s keeps o at 1 or
  // less; in a tall box s is 1 and the value is already a width fraction.
  const double o = adjust_read(values, "adj", 0.25, 0, s) / s;
  const PathPoint corners[] = {{o, 0}, {1, 0}, {1 - o, 1}, {0, 1}};
  return polygon_from_fractions(corners);
}

PresetGeometryPath trapezoid(const AdjustValues& values, double ratio) {
  const double s = widening_factor(ratio);
  // The bound is half the width because both ends are inset: at o = 0.5 the two top corners meet
  // and the outline becomes a triangle.
  const double o = adjust_read(values, "adj", 0.25, 0, s / 2) / s;
  const PathPoint corners[] = {{o, 0}, {1 - o, 0}, {1, 1}, {0, 1}};
  return polygon_from_fractions(corners);
}

PresetGeometryPath hexagon(const AdjustValues& values, double ratio) {
  const double s = widening_factor(ratio);
  const double o = adjust_read(values, "adj", 0.25, 0, s / 2) / s;
  // `vf` sets how far the flat edges lie from the middle line. The default gives dy = 1.1547 * 0.5
  // * 0.8660, about 0.5, so they reach the box's top and bottom; 0 flattens the outline onto y =
  // 0.5. The cap keeps them from leaving the box.
  const double vf = adjust_read(values, "vf", 1.1547, 0, 1.1547);
  const double dy = vf * 0.5 * 0.8660254037844387;
  const PathPoint corners[] = {{o, 0.5 - dy}, {1 - o, 0.5 - dy}, {1, 0.5},
                               {1 - o, 0.5 + dy}, {o, 0.5 + dy}, {0, 0.5}};
  return polygon_from_fractions(corners);
}

PresetGeometryPath octagon(const AdjustValues& values, double ratio) {
  const double a = adjust_read(values, "adj", 0.29289, 0, 0.5);
  // Makes the corner cut equally long on both axes. With ratio 2 and a = 0.29289, dx is halved to
  // 0.146445 and dy stays 0.29289, which is the same length in a box twice as wide as high. At
  // most one of the two calls scales its inset down.
  const double dx = over_widening(a, ratio);
  const double dy = over_widening(a, 1 / ratio);
  const PathPoint corners[] = {{dx, 0},     {1 - dx, 0}, {1, dy}, {1, 1 - dy},
                               {1 - dx, 1}, {dx, 1},     {0, 1 - dy}, {0, dy}};
  return polygon_from_fractions(corners);
}

}  // namespace

PresetGeometryPath preset_round_rect(double a, double ratio) {
  // The cap of half the shorter side keeps opposite corners from overlapping; at exactly 0.5 the
  // straight edges along the shorter side have zero length.
  a = pin(0, a, 0.5);
  const double r = std::isfinite(ratio) && ratio > 0 ? ratio : 1.0;
  // Only the radius along the longer side is scaled, so corners stay circular. With a = 0.5, ratio
  // 2 gives rx 0.25 and ry 0.5, while ratio 0.5 gives rx 0.5 and ry 0.25.
  const double rx = r >= 1 ? a / r : a;
  const double ry = r >= 1 ? a : a * r;
  // Control points are measured from the box edge, so c * rx from the edge lies 0.5523 radii
  // beyond the arc's end. A zero radius still emits all the commands, with cubics that have no
  // length.
  constexpr double c = 0.44771525016920644;  // one minus the circle constant
  return {
      path_move(rx, 0),
      path_line(1 - rx, 0),
      path_cubic(1 - c * rx, 0, 1, c * ry, 1, ry),
      path_line(1, 1 - ry),
      path_cubic(1, 1 - c * ry, 1 - c * rx, 1, 1 - rx, 1),
      path_line(rx, 1),
      path_cubic(c * rx, 1, 0, 1 - c * ry, 0, 1 - ry),
      path_line(0, ry),
      path_cubic(0, c * ry, c * rx, 0, rx, 0),
      path_close(),
  };
}

// Lists table names first, then the stars, then what only the evaluator adds. The star names are
// written out here, so a new star must be added by hand.
std::vector<std::string_view> preset_drawn_names() {
  std::vector<std::string_view> out;
  for (const auto& e : kOutlines) out.push_back(e.name);
  for (std::string_view star : {"star4", "star5", "star6", "star7", "star8", "star10", "star12",
                                "star16", "star24", "star32"})
    out.push_back(star);
  // Skips evaluator names the table already holds, which would otherwise be listed twice.
  for (std::string_view name : preset_geometry_eval_names())
    if (!find_outline(name)) out.push_back(name);
  return out;
}

std::optional<PresetGeometryPath> preset_geometry_path(std::string_view name,
                                                       const AdjustValues& values, double ratio) {
  const OutlineEntry* entry = find_outline(name);
  if (!entry) {
    // The prefix alone decides: an unknown name such as "starfoo" ends here if it has no star spec
    // and is not tried in the evaluator.
    if (name.size() >= 4 && name.substr(0, 4) == "star") {
      const auto spec = preset_star_spec(name);
      if (!spec) return std::nullopt;
      return preset_star(*spec, adjust_value_lookup(values, "adj"));
    }
    auto sub_paths = preset_geometry_eval(name, values, ratio);
    // One path is all this function can return, so a preset with several sub-paths is refused
    // rather than cut short. The sub-path's stroke flag and fill are dropped.
    if (!sub_paths || sub_paths->size() != 1) return std::nullopt;
    return std::move(sub_paths->front().commands);
  }

  const ShapeUnits u = shape_units(ratio);
  // Passes on the stored value, or nothing when it is missing, without the default and pinning
  // that adjust_read applies.
  const auto adj = [&](std::string_view key) { return adjust_value_lookup(values, key); };
  switch (entry->outline) {
    case Outline::rect:
      return rectangle();
    case Outline::line:
      // The one outline built here without a close: an open diagonal from top left to bottom
      // right.
      return PresetGeometryPath{path_move(0, 0), path_line(1, 1)};
    case Outline::ellipse:
      return ellipse();
    case Outline::diamond:
      return diamond();
    case Outline::triangle:
      return triangle(values);
    case Outline::right_triangle:
      return right_triangle();
    case Outline::parallelogram:
      return parallelogram(values, ratio);
    case Outline::trapezoid:
      return trapezoid(values, ratio);
    case Outline::hexagon:
      return hexagon(values, ratio);
    case Outline::octagon:
      return octagon(values, ratio);
    case Outline::regular_polygon:
      return preset_regular_polygon(entry->n);
    case Outline::round_rect:
      return preset_round_rect(adjust_read(values, "adj", 0.16667, 0, 0.5), ratio);
    case Outline::terminator:
      // Ignores the adjust values: the largest radius turns the shorter sides into half circles.
      return preset_round_rect(0.5, ratio);
    case Outline::io_parallelogram:
      return preset_io_parallelogram();
    case Outline::bent_connector:
      return preset_bent_connector(entry->n, adj("adj1"));
    case Outline::curved_connector:
      return preset_curved_connector(entry->n);
    case Outline::block_arrow:
      return preset_block_arrow(static_cast<ArrowDirection>(entry->n), adj("adj1"), adj("adj2"),
                                ratio);
    case Outline::up_down_arrow:
      return preset_up_down_arrow();
    case Outline::left_right_arrow:
      return preset_left_right_arrow();
    case Outline::chevron:
      return preset_chevron(values, ratio, false);
    case Outline::home_plate:
      return preset_chevron(values, ratio, true);
    case Outline::plus:
      return preset_plus(adj("adj"), ratio);
    case Outline::shape_units:
      // The builder works in lengths of the shorter side; ratio 0.5 passes w = 1 and h = 2.
      return entry->build(values, u.w, u.h);
  }
  // Each enumerator returns inside the switch, so this is reached only by a value outside the
  // enum.
  return std::nullopt;
}

}  // namespace qp::geometry
