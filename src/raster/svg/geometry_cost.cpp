/*
 * Puts upper estimates on the geometry of an SVG element, from its attributes alone: segments,
 * subpaths, curve pieces, curve length and how far curves reach. element_geometry_cost picks the
 * method by element name; path data goes through path_data_cost, while rounded rectangles, circles
 * and ellipses go through add_arc_outline_cost. Lengths are converted to pixels first, and a
 * font-relative or percentage length there is refused as too costly because its size is not known
 * here. Comparisons are written so that NaN and infinity end in a refusal rather than in a small
 * cost.
 */
#include "raster/svg/geometry_cost.h"

#include <cmath>

#include "raster/svg/values.h"

namespace qp::raster::svg {
namespace {

// Pixels per unit at 96 to the inch, so 12pt is 16. The callers refuse relative units first, so
// their 0 never enters a cost.
double unit_factor(LengthUnit u) {
  switch (u) {
    case LengthUnit::None:
    case LengthUnit::Px: return 1;
    case LengthUnit::In: return 96;
    case LengthUnit::Cm: return 37.79527559055118;
    case LengthUnit::Mm: return 3.7795275590551185;
    case LengthUnit::Pt: return 1.3333333333333333;
    case LengthUnit::Pc: return 16;
    case LengthUnit::Em:
    case LengthUnit::Ex:
    case LengthUnit::Percent: return 0;
  }
  return 0;
}

bool relative_unit(LengthUnit u) {
  return u == LengthUnit::Em || u == LengthUnit::Ex || u == LengthUnit::Percent;
}

// Never less than the straight-line distance from the origin: (3, 4) gives 7 where the distance is
// 5.
double manhattan(double x, double y) { return std::fabs(x) + std::fabs(y); }

// A radius that is absent or negative takes the other one's value, and both become 0 when neither
// is usable: rx=8 without ry gives 8 and 8. On a refusal rx and ry are left as they were.
void resolve_radii(const xml::XmlNsDocument& doc, uint32_t node, double& rx, double& ry,
                   std::optional<SvgRefusal>& refusal) {
  auto a = attribute_length_px(doc, node, "rx");
  if (auto* r = std::get_if<SvgRefusal>(&a)) {
    refusal = *r;
    return;
  }
  auto b = attribute_length_px(doc, node, "ry");
  if (auto* r = std::get_if<SvgRefusal>(&b)) {
    refusal = *r;
    return;
  }
  std::optional<double> x = std::get<0>(a), y = std::get<0>(b);
  // The sign bit is tested rather than the value, so negative zero counts as unusable too.
  bool ux = x && !std::signbit(*x);
  bool uy = y && !std::signbit(*y);
  if (ux && uy) {
    rx = *x;
    ry = *y;
  } else if (ux) {
    rx = ry = *x;
  } else if (uy) {
    rx = ry = *y;
  } else {
    rx = ry = 0;
  }
}

}  // namespace

// An attribute of the same local name in a foreign namespace is ignored.
bool svg_plain_or_svg(const xml::XmlNsAttribute& a) { return !a.has_ns || a.ns == kSvgNamespace; }

// Pieces needed for an arc of radius r covering the fraction f of a full turn. The count grows
// with the sixth root of the radius and has a floor of 4 per turn: radius 100 gives 4 for a full
// turn and 2 for a half, radius 1000 gives 5 and 3.
double svg_arc_pieces(double r, double f) {
  double base = std::pow(r * 1.1163 / 0.1, 0.16666666666666666);
  double m = base > 3.999999 ? base : 3.999999;
  // The comparison above replaces NaN with the floor; putting it back lets the callers' limit
  // checks refuse it.
  if (base != base) m = base;
  return std::ceil(m * f * 1.0000001);
}

// Text that is not entirely one length counts as 0 and is not refused.
CostResult<double> length_to_px(std::string_view text) {
  size_t pos = 0;
  auto len = read_length_at(text, pos);
  if (!len || pos != text.size()) return 0.0;
  if (relative_unit(len->unit)) return SvgRefusal::TooCostly;
  return len->number * unit_factor(len->unit);
}

// An element can carry both a plain and an SVG-namespaced attribute of one local name. The larger
// readable value is taken, unreadable ones are passed over, and an empty result means none was
// readable, which callers can tell from an explicit 0.
CostResult<std::optional<double>> attribute_length_px(const xml::XmlNsDocument& doc, uint32_t node,
                                                      std::string_view local) {
  std::optional<double> best;
  for (const auto& a : doc.attrs(node)) {
    if (a.local != local || !svg_plain_or_svg(a)) continue;
    size_t pos = 0;
    auto len = read_length_at(a.value, pos);
    if (!len || pos != a.value.size()) continue;
    if (relative_unit(len->unit)) return SvgRefusal::TooCostly;
    double px = len->number * unit_factor(len->unit);
    best = best ? nan_safe_max(*best, px) : px;
  }
  return best;
}

// Bounds how far the box reaches from the origin: x=-10, y=5, width=100, height=20 gives 135.
CostResult<double> sum_abs_length_attributes(const xml::XmlNsDocument& doc, uint32_t node) {
  double sum = 0;
  for (std::string_view name : {"x", "y", "width", "height"}) {
    auto v = attribute_length_px(doc, node, name);
    if (auto* r = std::get_if<SvgRefusal>(&v)) return *r;
    if (auto& px = std::get<0>(v)) sum += std::fabs(*px);
  }
  return sum;
}

// Returns the byte count as an upper bound on the number of entries, since each entry takes at
// least one byte: "5,3" gives 3 for two entries. Percentages are accepted here, and reading stops
// at the first entry that is not a length.
CostResult<uint64_t> dash_list_length(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    auto len = read_list_length_at(text, pos);
    if (!len) break;
    if (len->unit == LengthUnit::Em || len->unit == LengthUnit::Ex) return SvgRefusal::TooCostly;
  }
  return static_cast<uint64_t>(text.size());
}

CostResult<SvgGeometryCost> path_data_cost(std::string_view text) {
  SvgGeometryCost cost;
  if (text.empty()) return cost;
  // The current point and the start of the current subpath; the control points below are
  // meaningful only while the matching was_ flag is set.
  double px = 0, py = 0, sx = 0, sy = 0;
  double cubic_x = 0, cubic_y = 0, quad_x = 0, quad_y = 0;
  bool was_cubic = false, was_quad = false, was_close = false;
  double slack = 0, extent = 0;
  PathReader reader(text);
  while (auto seg = reader.next()) {
    const auto& n = seg->n;
    // Relative coordinates are offset by the current point, which has to be read before the switch
    // moves it.
    const double ox = seg->absolute ? 0 : px, oy = seg->absolute ? 0 : py;
    bool is_cubic = false, is_quad = false, is_close = false;
    if (seg->command == PathCommand::Move) {
      cost.subpaths += 1;
    } else if (was_close) {
      // Any command other than a move that follows a close opens a new subpath at the closed one's
      // start, so "M0 0 L5 0 Z L9 9" counts two.
      cost.subpaths += 1;
    }
    switch (seg->command) {
      case PathCommand::Move:
        px = sx = n[0] + ox;
        py = sy = n[1] + oy;
        break;
      case PathCommand::Line:
        cost.segments += 1;
        px = n[0] + ox;
        py = n[1] + oy;
        break;
      case PathCommand::Horizontal:
        cost.segments += 1;
        px = n[0] + ox;
        break;
      case PathCommand::Vertical:
        cost.segments += 1;
        py = n[0] + oy;
        break;
      case PathCommand::Close:
        cost.segments += 1;
        px = sx;
        py = sy;
        is_close = true;
        break;
      case PathCommand::Cubic:
      case PathCommand::SmoothCubic: {
        double c1x, c1y, c2x, c2y, ex, ey;
        if (seg->command == PathCommand::Cubic) {
          c1x = n[0] + ox; c1y = n[1] + oy; c2x = n[2] + ox; c2y = n[3] + oy; ex = n[4] + ox; ey = n[5] + oy;
        } else {
          // The first control point mirrors the previous cubic's last one about the current point:
          // at (10, 0) with (8, 3) before, it is (12, -3). After any other command it is the
          // current point itself.
          if (was_cubic) {
            c1x = 2 * px - cubic_x;
            c1y = 2 * py - cubic_y;
          } else {
            c1x = px;
            c1y = py;
          }
          c2x = n[0] + ox; c2y = n[1] + oy; ex = n[2] + ox; ey = n[3] + oy;
        }
        cost.segments += 1;
        cost.curve_pieces += 1;
        // A curve is no longer than its control polygon and stays inside the hull of its points,
        // so the legs bound its length and the farthest point bounds its reach. This has to run
        // before the current point moves.
        cost.curve_length += std::hypot(c1x - px, c1y - py) + std::hypot(c2x - c1x, c2y - c1y) +
                             std::hypot(ex - c2x, ey - c2y);
        extent = nan_safe_max(extent, manhattan(px, py));
        extent = nan_safe_max(extent, manhattan(c1x, c1y));
        extent = nan_safe_max(extent, manhattan(c2x, c2y));
        extent = nan_safe_max(extent, manhattan(ex, ey));
        cubic_x = c2x;
        cubic_y = c2y;
        px = ex;
        py = ey;
        is_cubic = true;
        break;
      }
      case PathCommand::Quadratic:
      case PathCommand::SmoothQuadratic: {
        double cx, cy, ex, ey;
        if (seg->command == PathCommand::Quadratic) {
          cx = n[0] + ox; cy = n[1] + oy; ex = n[2] + ox; ey = n[3] + oy;
        } else {
          // Only a preceding quadratic supplies a point to mirror; a cubic does not.
          if (was_quad) {
            cx = 2 * px - quad_x;
            cy = 2 * py - quad_y;
          } else {
            cx = px;
            cy = py;
          }
          ex = n[0] + ox; ey = n[1] + oy;
        }
        cost.segments += 1;
        cost.curve_pieces += 1;
        cost.curve_length += std::hypot(cx - px, cy - py) + std::hypot(ex - cx, ey - cy);
        extent = nan_safe_max(extent, manhattan(px, py));
        extent = nan_safe_max(extent, manhattan(cx, cy));
        extent = nan_safe_max(extent, manhattan(ex, ey));
        quad_x = cx;
        quad_y = cy;
        px = ex;
        py = ey;
        is_quad = true;
        break;
      }
      case PathCommand::Arc: {
        const double rx = n[0], ry = n[1];
        const double ex = n[5] + ox, ey = n[6] + oy;
        // An arc with a near-zero radius is counted as a straight line.
        if (std::fabs(rx) <= 0.00001 || std::fabs(ry) <= 0.00001) {
          cost.segments += 1;
          px = ex;
          py = ey;
          break;
        }
        double mn = std::fmin(std::fabs(rx), std::fabs(ry));
        double mx = std::fmax(std::fabs(rx), std::fabs(ry));
        // Radii too small to span the chord are scaled up: radius 10 with a chord of 60 gives a
        // ratio of 3 and r = 30. Using the larger radius with this ratio makes the axis rotation
        // irrelevant.
        double ratio = (std::hypot(ex - px, ey - py) * 0.5 + slack) / mn;
        if (!(ratio > 1)) ratio = ratio != ratio ? ratio : 1;
        double r = ratio * mx;
        // The large-arc flag is priced as a full turn, otherwise as half a turn.
        double pieces = svg_arc_pieces(r, n[3] != 0 ? 1.0 : 0.5);
        if (!std::isfinite(r) || !(pieces <= 64)) return SvgRefusal::TooCostly;
        cost.segments += pieces;
        cost.curve_pieces += pieces;
        cost.arc_pieces += pieces;
        // 8r exceeds the circumference of the full circle, about 6.28r.
        cost.curve_length += 8 * r;
        // The centre is at most r from the chord's midpoint and the arc r from the centre, hence
        // 2r around the midpoint.
        extent = nan_safe_max(extent, 2 * r + manhattan((px + ex) / 2, (py + ey) / 2) + slack);
        // Rounding allowance that builds up from arc to arc and widens the later ones; it needs
        // the old current point, so it precedes the move.
        slack += 0.000001 * (manhattan(px, py) + r + manhattan(ex, ey));
        px = ex;
        py = ey;
        break;
      }
    }
    was_cubic = is_cubic;
    was_quad = is_quad;
    was_close = is_close;
  }
  cost.extent = extent + slack;
  if (!std::isfinite(cost.extent) || !std::isfinite(cost.curve_length)) return SvgRefusal::TooCostly;
  return cost;
}

// Adds a closed outline of four arcs, each priced as a half turn at three times the larger radius;
// c is the outline's offset from the origin. A circle of radius 100 adds 9 segments, 8 curve
// pieces and a length of 800, and reaches c + 200. On a refusal the cost is unchanged.
uint8_t add_arc_outline_cost(SvgGeometryCost& cost, double a, double b, double c) {
  double m = a > b ? a : b;
  if (m != m) m = a;
  if (a != a) m = a;
  const double r = 3 * m;
  double n = svg_arc_pieces(r, 0.5);
  if (!std::isfinite(r) || !(n <= 64)) return code(SvgRefusal::TooCostly);
  cost.segments = (cost.segments + 4 * n) + 1;
  cost.curve_pieces += 4 * n;
  cost.curve_length += 8 * m;
  cost.arc_pieces += 4 * n;
  cost.extent = nan_safe_max(cost.extent, c + 2 * m);
  if (!(cost.subpaths >= 1)) cost.subpaths = 1;
  return kSvgPass;
}

// Element names without a branch here keep the default cost.
CostResult<SvgGeometryCost> element_geometry_cost(const xml::XmlNsDocument& doc, uint32_t node) {
  const std::string& name = doc.nodes[node].local;
  SvgGeometryCost cost;
  auto centre_offset = [&](double& c) -> std::optional<SvgRefusal> {
    c = 0;
    for (std::string_view k : {"cx", "cy"}) {
      auto v = attribute_length_px(doc, node, k);
      if (auto* r = std::get_if<SvgRefusal>(&v)) return *r;
      if (auto& px = std::get<0>(v)) c += std::fabs(*px);
    }
    return std::nullopt;
  };
  if (name == "path") {
    bool first = true;
    // Path data from a plain and a namespaced attribute is added together, while the extent is the
    // larger of the two.
    for (const auto& a : doc.attrs(node)) {
      if (a.local != "d" || !svg_plain_or_svg(a)) continue;
      auto part = path_data_cost(a.value);
      if (auto* r = std::get_if<SvgRefusal>(&part)) return *r;
      const SvgGeometryCost& p = std::get<0>(part);
      cost.segments += p.segments;
      cost.subpaths += p.subpaths;
      cost.curve_pieces += p.curve_pieces;
      cost.curve_length += p.curve_length;
      cost.arc_pieces += p.arc_pieces;
      cost.extent = first ? p.extent : nan_safe_max(cost.extent, p.extent);
      first = false;
    }
  } else if (name == "rect") {
    cost.segments = 5;
    cost.subpaths = 1;
    double rx = 0, ry = 0;
    std::optional<SvgRefusal> refusal;
    resolve_radii(doc, node, rx, ry, refusal);
    if (refusal) return *refusal;
    // One positive radius is enough here, while an ellipse needs both. The larger radius serves
    // both axes and is not clamped to half the sides, so the cost errs high.
    if (rx > 0 || ry > 0) {
      auto c = sum_abs_length_attributes(doc, node);
      if (auto* r = std::get_if<SvgRefusal>(&c)) return *r;
      double m = rx > ry ? rx : ry;
      if (m != m) m = rx;
      if (add_arc_outline_cost(cost, m, m, std::get<0>(c)) != kSvgPass) return SvgRefusal::TooCostly;
    }
  } else if (name == "circle") {
    auto rv = attribute_length_px(doc, node, "r");
    if (auto* ref = std::get_if<SvgRefusal>(&rv)) return *ref;
    double r = std::get<0>(rv).value_or(0);
    if (r > 0) {
      double c = 0;
      if (auto refusal = centre_offset(c)) return *refusal;
      if (add_arc_outline_cost(cost, r, r, c) != kSvgPass) return SvgRefusal::TooCostly;
    }
  } else if (name == "ellipse") {
    double rx = 0, ry = 0;
    std::optional<SvgRefusal> refusal;
    resolve_radii(doc, node, rx, ry, refusal);
    if (refusal) return *refusal;
    if (rx > 0 && ry > 0) {
      double c = 0;
      if (auto r = centre_offset(c)) return *r;
      if (add_arc_outline_cost(cost, rx, ry, c) != kSvgPass) return SvgRefusal::TooCostly;
    }
  } else if (name == "line") {
    cost.segments = 1;
    cost.subpaths = 1;
  } else if (name == "polygon" || name == "polyline") {
    double bytes = 0;
    for (const auto& a : doc.attrs(node)) {
      if (a.local == "points" && svg_plain_or_svg(a)) bytes += static_cast<double>(a.value.size());
    }
    // A point needs two numbers and so at least two bytes, which makes half the bytes an upper
    // bound: "0,0 10,10 20,0" has 14 bytes and gives 8 for three points.
    cost.segments = 0.5 * bytes + 1;
    cost.subpaths = 1;
  }
  return cost;
}

}  // namespace qp::raster::svg
