/*
 * Draws presets by computing their guides in box units and emitting sub-paths through a Path
 * builder. preset_geometry_eval finds the name in a constant table, builds the box from the ratio,
 * calls the row's draw function and merges compatible neighbours. Each draw function first pins
 * its adjust values, since the coordinates that follow rely on those ranges, and then lists its
 * sub-paths in painting order. Shapes with shaded faces or open outlines emit fills without
 * strokes first and a stroke-only path last.
 */
#include "geometry/guide_presets.h"

#include "geometry/guide_units.h"
#include "geometry/name_table.h"
#include "geometry/ribbon_columns.h"

namespace qp::geometry {

namespace {

using namespace guides;
using Fill = PresetPathFill;

std::vector<PresetSubPath> arc(const AdjustValues& values, const Box& g) {
  const double st_ang = pin(0, adjust(values, "adj1", 162.0), 21599999);
  const double en_ang = pin(0, adjust(values, "adj2", 0.0), 21599999);
  // With the defaults this is 0 - 16200000, which is not positive, so a full turn is added and the
  // sweep becomes 5400000: a quarter turn clockwise from the top to the right.
  const double sw11 = en_ang - st_ang;
  // Equal angles give the whole ellipse.
  const double sw_ang = if_pos(sw11, sw11, sw11 + kTurn);
  const Offset start = ellipse_offset(g.wd2(), g.hd2(), st_ang);
  const double x1 = g.hc() + start.dx;
  const double y1 = g.vc() + start.dy;

  std::vector<PresetSubPath> out;
  // The fill is a pie slice through the centre. The stroke follows only the arc, so the two radii
  // stay undrawn.
  out.push_back(Path(g).M(x1, y1).A(g.wd2(), g.hd2(), st_ang, sw_ang).L(g.hc(), g.vc()).Z().done(
      false, Fill::norm));
  out.push_back(Path(g).M(x1, y1).A(g.wd2(), g.hd2(), st_ang, sw_ang).done(true, Fill::none));
  return out;
}

std::vector<PresetSubPath> cube(const AdjustValues& values, const Box& g) {
  const double a = pin(0, adjust(values, "adj", 0.25), 100000);
  // The depth, the same in both directions, which is why y1 also serves as an x coordinate on the
  // top face. The default 25000 gives a quarter of the shorter side.
  const double y1 = kSs * a / 100000;
  const double y4 = g.b() - y1;
  const double x4 = g.r() - y1;
  const double l = g.l(), t = g.t(), r = g.r(), b = g.b();

  std::vector<PresetSubPath> out;
  out.push_back(Path(g).M(l, y1).L(x4, y1).L(x4, b).L(l, b).Z().done(false, Fill::norm));
  out.push_back(Path(g).M(x4, y1).L(r, t).L(r, y4).L(x4, b).Z().done(false, Fill::darkenLess));
  out.push_back(Path(g).M(l, y1).L(y1, t).L(r, t).L(x4, y1).Z().done(false, Fill::lightenLess));
  // The silhouette comes first, then the three inner edges that meet at the front face's corner
  // (x4, y1). Stroking the faces themselves would draw their shared edges twice.
  out.push_back(Path(g)
                    .M(l, y1).L(y1, t).L(r, t).L(r, y4).L(x4, b).L(l, b).Z()
                    .M(l, y1).L(x4, y1).L(r, t)
                    .M(x4, y1).L(x4, b)
                    .done(true, Fill::none));
  return out;
}

std::vector<PresetSubPath> ribbon2(const AdjustValues& values, const Box& g) {
  const double a1 = pin(0, adjust(values, "adj1", 0.16667), 33333);
  const double a2 = pin(25000, adjust(values, "adj2", 0.5), 75000);
  const double l = g.l(), t = g.t(), r = g.r(), b = g.b(), w = g.w, h = g.h;
  const double wd8 = g.wd8(), wd32 = g.wd32();

  // The second argument is half the width of the middle panel: a2 = 50000 gives w / 4, so the
  // panel spans half the box.
  const auto [x2, x3, x4, x5, x6, x7, x8, x9, x10] = ribbon_columns(w, w * a2 / 200000);
  const double dy1 = h * a1 / 200000;
  const double y1 = b - dy1;
  const double dy2 = h * a1 / 100000;
  const double y2 = b - dy2;
  const double y4 = t + dy2;
  const double y3 = (y4 + b) / 2;
  // hr must stay a quarter of dy2. Each half-turn arc is 2 * hr = dy1 high, so one carries the
  // path from b to y1 and the next from y1 to y2, exactly where the following lines start.
  const double hr = h * a1 / 400000;
  const double y6 = b - hr;
  const double y7 = y1 - hr;

  std::vector<PresetSubPath> out;
  out.push_back(Path(g)
                    .M(l, b).L(x4, b).A(wd32, hr, kCd4, -10800000)
                    .L(x3, y1).A(wd32, hr, kCd4, 10800000)
                    .L(x8, y2).A(wd32, hr, k3Cd4, 10800000)
                    .L(x7, y1).A(wd32, hr, k3Cd4, -10800000)
                    .L(r, b).L(x10, y3).L(r, y4).L(x9, y4).L(x9, hr).A(wd32, hr, 0, -5400000)
                    .L(x3, t).A(wd32, hr, k3Cd4, -5400000)
                    .L(x2, y4).L(l, y4).L(wd8, y3).Z()
                    .done(false, Fill::norm));
  // The two folds, painted over the body in the darker shade.
  out.push_back(Path(g)
                    .M(x5, y6).A(wd32, hr, 0, -5400000)
                    .L(x3, y1).A(wd32, hr, kCd4, 10800000)
                    .L(x5, y2).Z()
                    .M(x6, y6).A(wd32, hr, kCd2, 5400000)
                    .L(x8, y1).A(wd32, hr, kCd4, -10800000)
                    .L(x6, y2).Z()
                    .done(false, Fill::darkenLess));
  // The outline again, followed by four separate vertical lines for the edges of the folds and
  // tails.
  out.push_back(Path(g)
                    .M(l, b).L(wd8, y3).L(l, y4).L(x2, y4).L(x2, hr).A(wd32, hr, kCd2, 5400000)
                    .L(x8, t).A(wd32, hr, k3Cd4, 5400000)
                    .L(x9, y4).L(x9, y4).L(r, y4).L(x10, y3).L(r, b).L(x7, b)
                    .A(wd32, hr, kCd4, 10800000)
                    .L(x8, y1).A(wd32, hr, kCd4, -10800000)
                    .L(x3, y2).A(wd32, hr, k3Cd4, -10800000)
                    .L(x4, y1).A(wd32, hr, k3Cd4, 10800000).Z()
                    .M(x5, y2).L(x5, y6)
                    .M(x6, y6).L(x6, y2)
                    .M(x2, y7).L(x2, y4)
                    .M(x9, y4).L(x9, y7)
                    .done(true, Fill::none));
  return out;
}

std::vector<PresetSubPath> brace(const AdjustValues& values, const Box& g, bool left) {
  // adj2 has to be pinned before adj1, because the limit of adj1 depends on where the tip sits.
  const double a2 = pin(0, adjust(values, "adj2", 0.5), 100000);
  const double q1 = 100000 - a2;
  const double q2 = std::min(q1, a2);
  const double q3 = q2 / 2;
  // Two corner radii must fit between the tip and the nearer end. With a2 = 50000 and h = 200000
  // the limit is 25000 * 200000 / 100000 = 50000, so y1 is at most 50000 and two radii just fill
  // the 100000 above the tip. A tip at either end makes the limit 0 and flattens the curves.
  const double max_adj1 = q3 * g.h / kSs;
  const double a1 = pin(0, adjust(values, "adj1", 0.08333), max_adj1);
  const double y1 = kSs * a1 / 100000;
  const double y3 = g.h * a2 / 100000;
  const double wd2 = g.wd2();

  // The same commands twice: filled and closed, then stroked and open.
  auto draw = [&](Path& p) {
    // The left brace runs from bottom to top and the right one from top to bottom. In both, the
    // two middle arcs turn against the outer ones and meet at the tip, at height y3 on the box's
    // edge.
    if (left) {
      const double y4 = y3 + y1;
      p.M(g.r(), g.b()).A(wd2, y1, kCd4, kCd4).L(g.hc(), y4).A(wd2, y1, 0, -5400000)
          .A(wd2, y1, kCd4, -5400000).L(g.hc(), y1).A(wd2, y1, kCd2, kCd4);
    } else {
      const double y2 = y3 - y1;
      const double y4 = g.b() - y1;
      p.M(g.l(), g.t()).A(wd2, y1, k3Cd4, kCd4).L(g.hc(), y2).A(wd2, y1, kCd2, -5400000)
          .A(wd2, y1, k3Cd4, -5400000).L(g.hc(), y4).A(wd2, y1, 0, kCd4);
    }
  };
  std::vector<PresetSubPath> out;
  Path fill(g);
  draw(fill);
  // Closing adds the straight side between the two ends, which belongs to the fill only; the
  // stroked copy is left open.
  out.push_back(fill.Z().done(false, Fill::norm));
  Path stroke(g);
  draw(stroke);
  out.push_back(stroke.done(true, Fill::none));
  return out;
}

std::vector<PresetSubPath> swoosh_arrow(const AdjustValues& values, const Box& g) {
  // The lower bound of 1 keeps the shaft from having zero thickness at the head.
  const double a1 = pin(1, adjust(values, "adj1", 0.25), 75000);
  // Limits the head to 70% of the width: for w = 200000 the maximum is 140000, and ad2 is then
  // 140000 too.
  const double max_adj2 = 70000 * g.w / kSs;
  const double a2 = pin(0, adjust(values, "adj2", 0.16667), max_adj2);
  const double ad1 = g.h * a1 / 100000;
  const double ad2 = kSs * a2 / 100000;
  const double xb = g.r() - ad2;
  const double yb = g.t() + kSsd8;
  // The base of the head leans by a fourteenth of a right angle. The points c, b, f and e lie on
  // that one slanted line, so each x offset is the matching height times tan(alfa); changing a
  // height alone would bend the base.
  const double alfa = kCd4 / 14;
  const double dx0 = kSsd8 * tan_a(alfa);
  const double xc = xb - dx0;
  const double dx1 = ad1 * tan_a(alfa);
  const double yf = yb + ad1;
  const double xf = xb + dx1;
  const double xe = xf + dx0;
  const double ye = yf + kSsd8;
  const double dy2 = ye - g.t();
  const double dy22 = dy2 / 2;
  const double dy3 = g.h / 20;
  // The arrow's point lies on the right edge, a twentieth of the height above the middle of the
  // head's base.
  const double yd = g.t() + dy22 - dy3;
  const double dy4 = g.hd6();
  const double yp1 = g.hd6() + dy4;
  const double xp1 = g.wd6();
  const double dy5 = g.hd6() / 2;
  const double yp2 = yf + dy5;
  const double xp2 = g.wd4();

  std::vector<PresetSubPath> out;
  // Both curves meet at the bottom left corner, so the shaft tapers to a point there.
  out.push_back(Path(g)
                    .M(g.l(), g.b()).Q(xp1, yp1, xb, yb).L(xc, g.t()).L(g.r(), yd).L(xe, ye)
                    .L(xf, yf).Q(xp2, yp2, g.l(), g.b()).Z()
                    .done(true, Fill::norm));
  return out;
}

std::vector<PresetSubPath> folded_corner(const AdjustValues& values, const Box& g) {
  const double a = pin(0, adjust(values, "adj", 0.16667), 50000);
  const double dy2 = kSs * a / 100000;
  // The flap's tip is set in by a fifth of the fold on both axes. In a square box the default fold
  // of 16667 puts the fold's ends at 83333 and the tip near (86666, 86666).
  const double dy1 = dy2 / 5;
  const double x1 = g.r() - dy2;
  const double x2 = x1 + dy1;
  const double y2 = g.b() - dy2;
  const double y1 = y2 + dy1;
  const double l = g.l(), t = g.t(), r = g.r(), b = g.b();

  std::vector<PresetSubPath> out;
  out.push_back(Path(g).M(l, t).L(r, t).L(r, y2).L(x1, b).L(l, b).Z().done(false, Fill::norm));
  out.push_back(Path(g).M(x1, b).L(x2, y1).L(r, y2).Z().done(false, Fill::darkenLess));
  // Begins with the flap's triangle and then goes round the sheet. It ends at (r, y2), a point
  // already on the path, so no closing command is needed.
  out.push_back(Path(g)
                    .M(x1, b).L(x2, y1).L(r, y2).L(x1, b).L(l, b).L(l, t).L(r, t).L(r, y2)
                    .done(true, Fill::none));
  return out;
}

std::vector<PresetSubPath> wedge_rect_callout(const AdjustValues& values, const Box& g) {
  // The offsets from the centre are not pinned, so the tip may lie far outside the box.
  const double dx_pos = g.w * adjust(values, "adj1", -0.20833) / 100000;
  const double dy_pos = g.h * adjust(values, "adj2", 0.625) / 100000;
  const double x_pos = g.hc() + dx_pos;
  const double y_pos = g.vc() + dy_pos;
  // A tie counts as horizontal.
  const bool horizontal = std::fabs(dx_pos) * g.h / g.w >= std::fabs(dy_pos);
  // The tail's base spans 2/12 to 5/12 of the side, or 7/12 to 10/12 when the tip is in the
  // positive half. The defaults put the tip at (29167, 112500) in a square box, so the tail leaves
  // the bottom edge between 16667 and 41667.
  const double x1 = g.w * (dx_pos > 0 ? 7 : 2) / 12;
  const double x2 = g.w * (dx_pos > 0 ? 10 : 5) / 12;
  const double y1 = g.h * (dy_pos > 0 ? 7 : 2) / 12;
  const double y2 = g.h * (dy_pos > 0 ? 10 : 5) / 12;
  const double l = g.l(), t = g.t(), r = g.r(), b = g.b();

  // Exactly one of the four flags is true. The other three sides use their own base point as the
  // tip, which adds a zero-length line and keeps the path's command count constant.
  const bool tip_top = !horizontal && !(dy_pos > 0);
  const bool tip_right = horizontal && dx_pos > 0;
  const bool tip_bottom = !horizontal && dy_pos > 0;
  const bool tip_left = horizontal && !(dx_pos > 0);
  const double xt = tip_top ? x_pos : x1, yt = tip_top ? y_pos : t;
  const double xr = tip_right ? x_pos : r, yr = tip_right ? y_pos : y1;
  const double xb = tip_bottom ? x_pos : x1, yb = tip_bottom ? y_pos : b;
  const double xl = tip_left ? x_pos : l, yl = tip_left ? y_pos : y1;

  std::vector<PresetSubPath> out;
  out.push_back(Path(g)
                    .M(l, t).L(x1, t).L(xt, yt).L(x2, t).L(r, t)
                    .L(r, y1).L(xr, yr).L(r, y2).L(r, b)
                    .L(x2, b).L(xb, yb).L(x1, b).L(l, b)
                    .L(l, y2).L(xl, yl).L(l, y1).Z()
                    .done(true, Fill::norm));
  return out;
}

// The table holds plain function pointers of one signature, so the side flag is bound in these two
// wrappers.
std::vector<PresetSubPath> left_brace(const AdjustValues& values, const Box& g) {
  return brace(values, g, true);
}
std::vector<PresetSubPath> right_brace(const AdjustValues& values, const Box& g) {
  return brace(values, g, false);
}

struct GuidePreset {
  std::string_view name;
  std::vector<PresetSubPath> (*draw)(const AdjustValues&, const Box&);  // before merging
};

// This table alone decides which names are known, and its order is the order of
// preset_geometry_eval_names.
constexpr GuidePreset kPresets[] = {
    {"arc", arc},
    {"cube", cube},
    {"ribbon2", ribbon2},
    {"leftBrace", left_brace},
    {"rightBrace", right_brace},
    {"swooshArrow", swoosh_arrow},
    {"foldedCorner", folded_corner},
    {"wedgeRectCallout", wedge_rect_callout},
    {"cloudCallout", cloud_callout},
    {"circularArrow", circular_arrow},
};

const GuidePreset* find_preset(std::string_view name) {
  return find_named<GuidePreset>(kPresets, name);
}

// Joins neighbours whose stroke flag and fill mode are equal, keeping the order.
std::vector<PresetSubPath> merge(std::vector<PresetSubPath> parts) {
  std::vector<PresetSubPath> out;
  for (auto& part : parts) {
    // Only neighbours are joined, because moving a sub-path past a different one would change what
    // is painted on top. In cloudCallout the cloud and its three bubbles become one entry and the
    // inner strokes stay separate, so five parts become two.
    if (!out.empty() && out.back().stroked == part.stroked && out.back().fill == part.fill) {
      auto& into = out.back().commands;
      into.insert(into.end(), part.commands.begin(), part.commands.end());
    } else {
      out.push_back(std::move(part));
    }
  }
  return out;
}

}  // namespace

bool preset_geometry_eval_knows(std::string_view name) { return find_preset(name) != nullptr; }

std::vector<std::string_view> preset_geometry_eval_names() {
  std::vector<std::string_view> out;
  // The views refer to string literals and stay valid after the call.
  for (const auto& e : kPresets) out.push_back(e.name);
  return out;
}

std::optional<std::vector<PresetSubPath>> preset_geometry_eval(std::string_view name,
                                                               const AdjustValues& values,
                                                               double ratio) {
  const GuidePreset* preset = find_preset(name);
  if (!preset) return std::nullopt;
  return merge(preset->draw(values, box_for_ratio(ratio)));
}

}  // namespace qp::geometry
