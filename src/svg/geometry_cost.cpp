/*
 * Prices an SVG element's outline from its attribute text, without building a path.
 * element_geometry_cost chooses by element name: path text goes through path_data_cost, round
 * shapes through add_arc_outline_cost, and straight shapes get fixed or byte-based counts. Lengths
 * in px come from attribute_length_px, whose refusal of a relative unit ends the estimate for that
 * element. The arc and curve figures are tested so that a NaN or infinite total ends as a refusal,
 * not as a low cost.
 */
#include "svg/geometry_cost.h"

#include <cmath>

#include "svg/values.h"

namespace qp::svg {
namespace {

// Px per unit at 96 px to the inch, so 1pt is 96/72. The 0 for relative units is a filler: both
// callers refuse those units through relative_unit first.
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

double manhattan(double x, double y) { return std::fabs(x) + std::fabs(y); }

// A missing or negative radius takes the other one's value: rx="4" with ry="-1" gives 4 and 4,
// while rx="0" with ry="5" stays 0 and 5. signbit also counts -0 as negative. When refusal is set,
// rx and ry are left unwritten, so callers must test it first.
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

bool svg_plain_or_svg(const xml::XmlNsAttribute& a) { return !a.has_ns || a.ns == kSvgNamespace; }

// The sixth root reflects how fast the error of a curve piece falls as pieces get shorter. The
// floor sits just under 4 so that the final factor cannot push ceil one too high: a small arc
// gives 2 pieces at f = 0.5 and 4 at f = 1. For r = 3000 the base is about 5.68, which gives 3 at
// f = 0.5.
double svg_arc_pieces(double r, double f) {
  double base = std::pow(r * 1.1163 / 0.1, 0.16666666666666666);
  double m = base > 3.999999 ? base : 3.999999;
  // The comparison above turns a NaN base into the floor; restoring it lets the callers' limit
  // test refuse it.
  if (base != base) m = base;
  return std::ceil(m * f * 1.0000001);
}

CostResult<double> length_to_px(std::string_view text) {
  size_t pos = 0;
  auto len = read_length_at(text, pos);
  // Text that is not exactly one length costs nothing; only a relative unit refuses.
  if (!len || pos != text.size()) return 0.0;
  if (relative_unit(len->unit)) return SvgRefusal::TooCostly;
  return len->number * unit_factor(len->unit);
}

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
    // A plain and an SVG-namespaced attribute can share a local name. The larger value is kept, so
    // the cost is not below what either would give.
    best = best ? nan_safe_max(*best, px) : px;
  }
  return best;
}

CostResult<double> sum_abs_length_attributes(const xml::XmlNsDocument& doc, uint32_t node) {
  double sum = 0;
  for (std::string_view name : {"x", "y", "width", "height"}) {
    auto v = attribute_length_px(doc, node, name);
    if (auto* r = std::get_if<SvgRefusal>(&v)) return *r;
    if (auto& px = std::get<0>(v)) sum += std::fabs(*px);
  }
  return sum;
}

// The text is parsed only to find em and ex; percentages pass here. The result is the full byte
// count even if parsing stops early, which bounds the number of entries without counting them.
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
  double slack = 0, extent = 0;
  bool after_close = false;
  auto extend = [&](double x, double y) { extent = nan_safe_max(extent, manhattan(x, y)); };
  AbsolutePathReader reader(text);
  using K = AbsoluteSegment::Kind;
  while (auto seg = reader.next()) {
    // Drawing on after a close starts a new subpath without a move: "M0 0h1zh1" counts two.
    if (seg->kind == K::Move || after_close) cost.subpaths += 1;
    after_close = seg->kind == K::Close;
    const double px = seg->x0, py = seg->y0;
    switch (seg->kind) {
      case K::Move:
        break;
      case K::Line:
      case K::Close:
        cost.segments += 1;
        break;
      case K::Cubic:
        cost.segments += 1;
        cost.curve_pieces += 1;
        cost.curve_length += std::hypot(seg->c1x - px, seg->c1y - py) +
                             std::hypot(seg->c2x - seg->c1x, seg->c2y - seg->c1y) +
                             std::hypot(seg->x - seg->c2x, seg->y - seg->c2y);
        extend(px, py);
        extend(seg->c1x, seg->c1y);
        extend(seg->c2x, seg->c2y);
        extend(seg->x, seg->y);
        break;
      case K::Quadratic:
        cost.segments += 1;
        cost.curve_pieces += 1;
        cost.curve_length += std::hypot(seg->c1x - px, seg->c1y - py) + std::hypot(seg->x - seg->c1x, seg->y - seg->c1y);
        extend(px, py);
        extend(seg->c1x, seg->c1y);
        extend(seg->x, seg->y);
        break;
      case K::Arc: {
        if (std::fabs(seg->rx) <= 0.00001 || std::fabs(seg->ry) <= 0.00001) {
          cost.segments += 1;  // counted as a line
          break;
        }
        const double mn = std::fmin(std::fabs(seg->rx), std::fabs(seg->ry));
        const double mx = std::fmax(std::fabs(seg->rx), std::fabs(seg->ry));
        // Radii too short to span the end points get scaled up. Half the chord over the smaller
        // radius bounds that scale: radii 10 and 20 with ends 60 apart give 30 / 10 = 3, so r is 3
        // * 20 = 60. The slack adds a small margin that grows with each earlier arc.
        double ratio = (std::hypot(seg->x - px, seg->y - py) * 0.5 + slack) / mn;
        // Radii are never scaled down, and a NaN ratio is kept so that the test of r below refuses
        // it.
        if (!(ratio > 1) && ratio == ratio) ratio = 1;
        const double r = ratio * mx;
        const double pieces = svg_arc_pieces(r, seg->large_arc ? 1.0 : 0.5);
        if (!std::isfinite(r) || !(pieces <= 64)) return SvgRefusal::TooCostly;
        cost.segments += pieces;
        cost.curve_pieces += pieces;
        cost.arc_pieces += pieces;
        cost.curve_length += 8 * r;
        extent = nan_safe_max(extent, 2 * r + manhattan((px + seg->x) / 2, (py + seg->y) / 2) + slack);
        slack += 0.000001 * (manhattan(px, py) + r + manhattan(seg->x, seg->y));
        break;
      }
    }
  }
  cost.extent = extent + slack;
  // nan_safe_max skips a NaN point, but the same point still makes curve_length non-finite, so
  // both totals are tested.
  if (!std::isfinite(cost.extent) || !std::isfinite(cost.curve_length)) return SvgRefusal::TooCostly;
  return cost;
}

uint8_t add_arc_outline_cost(SvgGeometryCost& cost, double a, double b, double c) {
  // Takes the larger of a and b. A NaN b is ignored, while a NaN a carries through to the refusal
  // below.
  double m = a > b ? a : b;
  if (m != m) m = a;
  if (a != a) m = a;
  const double r = 3 * m;
  double n = svg_arc_pieces(r, 0.5);
  if (!std::isfinite(r) || !(n <= 64)) return code(SvgRefusal::TooCostly);
  // Four arcs and a close, with pieces counted at three times the radius so the count errs high. A
  // circle of radius 10 gives n = 2 and 9 segments.
  cost.segments = (cost.segments + 4 * n) + 1;
  cost.curve_pieces += 4 * n;
  cost.curve_length += 8 * m;
  cost.arc_pieces += 4 * n;
  cost.extent = nan_safe_max(cost.extent, c + 2 * m);
  if (!(cost.subpaths >= 1)) cost.subpaths = 1;
  return kSvgPass;
}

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
      // Several matching d attributes add up, except extent, which is a maximum.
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
    // A number and its separator take about two bytes, so half the bytes covers the points
    // unparsed: "0,0 9,0 9,9" has 11 bytes and gives 6.5 for three points.
    cost.segments = 0.5 * bytes + 1;
    cost.subpaths = 1;
  }
  return cost;
}

}  // namespace qp::svg
