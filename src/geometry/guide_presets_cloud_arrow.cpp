// The evaluator's two largest presets, cloudCallout and circularArrow. Where their guides
// divide by a quantity that is exactly zero the quotient is 0, and square roots of differences
// that rounding can make negative take max(difference, 0), so degenerate adjust values still
// give finite outlines.
#include "geometry/cloud_arcs.h"
#include "geometry/guide_units.h"

namespace qp::geometry::guides {

std::vector<PresetSubPath> cloud_callout(const AdjustValues& values, const Box& g) {
  // The tip of the tail; the adjust values are not pinned.
  const double dx_pos = g.w * adjust(values, "adj1", -0.20833) / 100000;
  const double dy_pos = g.h * adjust(values, "adj2", 0.625) / 100000;
  const double x_pos = g.hc() + dx_pos;
  const double y_pos = g.vc() + dy_pos;

  // The point of the inscribed ellipse in the direction of the tip.
  const double ht = cat2(g.hd2(), dx_pos, dy_pos);
  const double wt = sat2(g.wd2(), dx_pos, dy_pos);
  const double g2 = cat2(g.wd2(), ht, wt);
  const double g3 = sat2(g.hd2(), ht, wt);
  const double g4 = g.hc() + g2;
  const double g5 = g.vc() + g3;
  const double g6 = g4 - x_pos;
  const double g7 = g5 - y_pos;
  const double g8 = std::hypot(g6, g7);

  // The three bubbles along the line from the tip to that point.
  const double g9 = kSs * 6600 / 21600;
  const double g10 = g8 - g9;
  const double g11 = g10 / 3;
  const double g12 = kSs * 1800 / 21600;
  const double g13 = g11 + g12;
  const double g14 = div0(g13 * g6, g8);
  const double g15 = div0(g13 * g7, g8);
  const double g16 = g14 + x_pos;
  const double g17 = g15 + y_pos;
  const double g18 = kSs * 4800 / 21600;
  const double g19 = 2 * g11;
  const double g20 = g18 + g19;
  const double g21 = div0(g20 * g6, g8);
  const double g22 = div0(g20 * g7, g8);
  const double g23 = g21 + x_pos;
  const double g24 = g22 + y_pos;
  const double g25 = kSs * 1200 / 21600;
  const double g26 = kSs * 600 / 21600;
  const double x23 = x_pos + g26;
  const double x24 = g16 + g25;
  const double x25 = g23 + g12;

  std::vector<PresetSubPath> out;
  out.push_back({cloud_outline(), true, PresetPathFill::norm});
  out.push_back(Path(g).M(x23, y_pos).A(g26, g26, 0, kTurn).Z().done(true, PresetPathFill::norm));
  out.push_back(Path(g).M(x24, g17).A(g25, g25, 0, kTurn).Z().done(true, PresetPathFill::norm));
  out.push_back(Path(g).M(x25, g24).A(g12, g12, 0, kTurn).Z().done(true, PresetPathFill::norm));
  out.push_back({cloud_inner_strokes(), true, PresetPathFill::none});
  return out;
}

namespace {

// The corner of the line through (x1, y1) and (x2, y2) (centred coordinates, scaled so that the
// ellipse is a circle of radius rad) where it meets that circle: the root of the line-circle
// intersection chosen by the guide's distance test. `sdy` is the sign that the outer circle's
// test takes; `from_first` measures the distances from the first point (the inner ellipse) or
// from the second (the outer one).
struct Crossing {
  double dx;
  double dy;
};

Crossing line_circle(double x1, double y1, double x2, double y2, double rad, double sdy,
                     bool from_first) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double d = std::hypot(dx, dy);
  const double big_d = x1 * y2 - x2 * y1;
  const double q4 = d * d;
  const double q8 = std::max(rad * rad * q4 - big_d * big_d, 0.0);
  const double sdel = std::sqrt(q8);
  const double q10 = sdy * dx * sdel;
  const double q11 = big_d * dy;
  const double dx1 = div0(q11 + q10, q4);
  const double dx2 = div0(q11 - q10, q4);
  const double q13 = std::fabs(dy) * sdel;
  const double q14 = -big_d * dx;
  const double dy1 = div0(q14 + q13, q4);
  const double dy2 = div0(q14 - q13, q4);
  const double px = from_first ? x1 : x2;
  const double py = from_first ? y1 : y2;
  const double q20 = std::hypot(px - dx1, py - dy1);
  const double q21 = std::hypot(px - dx2, py - dy2);
  return q21 - q20 > 0 ? Crossing{dx1, dy1} : Crossing{dx2, dy2};
}

}  // namespace

double circular_arrow_max_angle(double a1, double a5, double en_ang, const Box& g) {
  const CircularArrowBand band = circular_arrow_band(a1, a5, en_ang, g);
  const double dx_h = band.dx_h;
  const double dy_h = band.dy_h;
  const double r_i = std::min(band.rw2, band.rh2);
  const double u1 = dx_h * dx_h;
  const double u2 = dy_h * dy_h;
  const double u3 = r_i * r_i;
  const double u4 = u1 - u3;
  const double u5 = u2 - u3;
  const double u6 = div0(u4 * u5, u1);
  const double u7 = div0(u6, u2);
  const double u8 = 1 - u7;
  const double u9 = std::sqrt(std::max(u8, 0.0));
  const double u10 = div0(u4, dx_h);
  const double u11 = div0(u10, dy_h);
  const double u12 = div0(1 + u9, u11);
  const double u13 = at2(1, u12);
  const double u15 = if_pos(u13, u13, u13 + kTurn);
  const double u16 = u15 - en_ang;
  const double u18 = if_pos(u16, u16, u16 + kTurn);
  const double u19 = u18 - kCd2;
  const double u20 = u18 - kTurn;
  const double u21 = if_pos(u19, u20, u18);
  return std::fabs(u21);
}

CircularArrowBand circular_arrow_band(double a1, double a5, double en_ang, const Box& g) {
  CircularArrowBand band;
  // Outer, inner and middle radii of the band.
  band.th = kSs * a1 / 100000;
  band.thh = kSs * a5 / 100000;
  const double th2 = band.th / 2;
  band.rw1 = g.wd2() + th2 - band.thh;
  band.rh1 = g.hd2() + th2 - band.thh;
  band.rw2 = band.rw1 - band.th;
  band.rh2 = band.rh1 - band.th;
  band.rw3 = band.rw2 + th2;
  band.rh3 = band.rh2 + th2;
  // The arrow's tip on the middle ellipse at enAng.
  const Offset tip = ellipse_offset(band.rw3, band.rh3, en_ang);
  band.dx_h = tip.dx;
  band.dy_h = tip.dy;
  return band;
}

CircularArrowPins circular_arrow_pins(const AdjustValues& values, const Box& g) {
  CircularArrowPins p;
  p.a5 = pin(0, adjust(values, "adj5", 0.125), 25000);
  p.a1 = pin(0, adjust(values, "adj1", 0.125), 2 * p.a5);
  p.en_ang = pin(1, adjust(values, "adj3", 204.57681), 21599999);
  p.st_ang = pin(0, adjust(values, "adj4", 108.0), 21599999);
  p.max_ang = circular_arrow_max_angle(p.a1, p.a5, p.en_ang, g);
  p.a_ang = pin(0, adjust(values, "adj2", 11.42319), p.max_ang);
  return p;
}

std::vector<PresetSubPath> circular_arrow(const AdjustValues& values, const Box& g) {
  const CircularArrowPins pins = circular_arrow_pins(values, g);
  const double en_ang = pins.en_ang;
  const double st_ang = pins.st_ang;
  const CircularArrowBand band = circular_arrow_band(pins.a1, pins.a5, en_ang, g);
  const double thh = band.thh;
  const double rw1 = band.rw1, rh1 = band.rh1, rw2 = band.rw2, rh2 = band.rh2;
  const double rw3 = band.rw3, rh3 = band.rh3;
  const double x_h = g.hc() + band.dx_h;
  const double y_h = g.vc() + band.dy_h;
  const double r_i = std::min(rw2, rh2);
  const double pt_ang = en_ang + pins.a_ang;

  // The arrowhead's point.
  const Offset point = ellipse_offset(rw3, rh3, pt_ang);
  const double x_a = g.hc() + point.dx;
  const double y_a = g.vc() + point.dy;

  // The start of the band on the outer ellipse.
  const Offset start = ellipse_offset(rw1, rh1, st_ang);
  const double x_e = g.hc() + start.dx;
  const double y_e = g.vc() + start.dy;

  // The arrowhead's base corners.
  const double dx_g = thh * cos_a(pt_ang);
  const double dy_g = thh * sin_a(pt_ang);
  const double x_g = x_h + dx_g;
  const double y_g = y_h + dy_g;
  const double x_b = x_h - dx_g;
  const double y_b = y_h - dy_g;
  const double sx1 = x_b - g.hc();
  const double sy1 = y_b - g.vc();
  const double sx2 = x_g - g.hc();
  const double sy2 = y_g - g.vc();

  // Where the base line meets the outer ellipse.
  const double r_o = std::min(rw1, rh1);
  const double x1o = div0(sx1 * r_o, rw1);
  const double y1o = div0(sy1 * r_o, rh1);
  const double x2o = div0(sx2 * r_o, rw1);
  const double y2o = div0(sy2 * r_o, rh1);
  // The outer test's sign also decides the inner one.
  const double sdy_o = -(y2o - y1o) > 0 ? -1 : 1;
  const Crossing f = line_circle(x1o, y1o, x2o, y2o, r_o, sdy_o, false);
  const double sdx_f = div0(f.dx * rw1, r_o);
  const double sdy_f = div0(f.dy * rh1, r_o);
  const double x_f = g.hc() + sdx_f;
  const double y_f = g.vc() + sdy_f;

  // Where it meets the inner ellipse.
  const double x1i = div0(sx1 * r_i, rw2);
  const double y1i = div0(sy1 * r_i, rh2);
  const double x2i = div0(sx2 * r_i, rw2);
  const double y2i = div0(sy2 * r_i, rh2);
  const Crossing c = line_circle(x1i, y1i, x2i, y2i, r_i, sdy_o, true);
  const double sdx_c = div0(c.dx * rw2, r_i);
  const double sdy_c = div0(c.dy * rh2, r_i);
  const double x_c = g.hc() + sdx_c;
  const double y_c = g.vc() + sdy_c;

  // The inner arc runs back from the base to the start angle.
  const double ist0 = at2(sdx_c, sdy_c);
  const double ist_ang = if_pos(ist0, ist0, ist0 + kTurn);
  const double isw1 = st_ang - ist_ang;
  const double isw_ang = if_pos(isw1, isw1 - kTurn, isw1);

  // The base corners used: the ellipse crossings unless they lie closer than the base width.
  const double p3 = std::hypot(x_f - x_c, y_f - y_c);
  const double p5 = p3 / 2 - thh;
  const double x_gp = if_pos(p5, x_f, x_g);
  const double y_gp = if_pos(p5, y_f, y_g);
  const double x_bp = if_pos(p5, x_c, x_b);
  const double y_bp = if_pos(p5, y_c, y_b);

  // The outer arc from the start to the base.
  const double en0 = at2(sdx_f, sdy_f);
  const double en2 = if_pos(en0, en0, en0 + kTurn);
  const double sw0 = en2 - st_ang;
  const double sw_ang = if_pos(sw0, sw0, sw0 + kTurn);

  std::vector<PresetSubPath> out;
  out.push_back(Path(g)
                    .M(x_e, y_e).A(rw1, rh1, st_ang, sw_ang)
                    .L(x_gp, y_gp).L(x_a, y_a).L(x_bp, y_bp).L(x_c, y_c)
                    .A(rw2, rh2, ist_ang, isw_ang).Z()
                    .done(true, PresetPathFill::norm));
  return out;
}

}  // namespace qp::geometry::guides
