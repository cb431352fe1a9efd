// The vertical guide lines shared by the two ribbon banners (ribbon, drawn by hand, and ribbon2,
// drawn as guide presets): the same in shape units and in guide units.
#pragma once

namespace qp::geometry {

struct RibbonColumns {
  double x2, x3, x4, x5, x6, x7, x8, x9, x10;
};

// For a box of width w whose centre band spans 2 * dx2 about the middle.
inline RibbonColumns ribbon_columns(double w, double dx2) {
  const double wd8 = w / 8;
  const double wd32 = w / 32;
  RibbonColumns c{};
  c.x10 = w - wd8;
  c.x2 = w / 2 - dx2;
  c.x9 = w / 2 + dx2;
  c.x3 = c.x2 + wd32;
  c.x8 = c.x9 - wd32;
  c.x5 = c.x2 + wd8;
  c.x6 = c.x9 - wd8;
  c.x4 = c.x5 - wd32;
  c.x7 = c.x6 + wd32;
  return c;
}

}  // namespace qp::geometry
