/*
 * Turns drawing calls in logical units into a list of coloured shapes in frame fractions. The
 * drawing methods map each point as it arrives and append it to one shared path; emit then takes
 * that path, with the clip and fill mode of the device context, as a finished shape. Lines marked
 * pending stay in the path until flush_pending strokes them, so it has to run before the pen
 * changes or another figure starts. Exceeding the command or shape cap only sets abort, and finish
 * then returns nothing.
 */
#include "render/metafile/metafile_player.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qp::render::metafile {
namespace {

using C = model::GeometryPathCommand;

constexpr double kTwoPi = 2 * std::numbers::pi;

uint8_t channel(double v) { return static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

std::string rgb_text(uint8_t r, uint8_t g, uint8_t b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s = "#";
  for (uint8_t c : {r, g, b}) {
    s += kHex[c >> 4];
    s += kHex[c & 15];
  }
  return s;
}

}  // namespace

// With row vectors, a's offset passes through b's linear part: a shift of 10 followed by a scale
// of 2 gives dx = 10 * 2 = 20.
Xform xform_multiply(const Xform& a, const Xform& b) {
  return Xform{a.m11 * b.m11 + a.m12 * b.m21,         a.m11 * b.m12 + a.m12 * b.m22,
               a.m21 * b.m11 + a.m22 * b.m21,         a.m21 * b.m12 + a.m22 * b.m22,
               a.dx * b.m11 + a.dy * b.m21 + b.dx,    a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

// The low byte comes out first and the top byte is ignored, so 0x00332211 gives "#112233".
std::string colorref_text(uint32_t color) {
  return rgb_text(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

Point Player::map(Point p) const {
  const Xform& m = dc.world;
  const Point w{p.x * m.m11 + p.y * m.m21 + m.dx, p.x * m.m12 + p.y * m.m22 + m.dy};
  Point s{1, 1};
  if (dc.mappingActive) {
    s = Point{dc.viewportExtent.x / dc.windowExtent.x, dc.viewportExtent.y / dc.windowExtent.y};
  }
  const Point d{dc.viewportOrigin.x + s.x * (w.x - dc.windowOrigin.x),
                dc.viewportOrigin.y + s.y * (w.y - dc.windowOrigin.y)};
  return Point{(d.x - frameOrigin.x) / frameSize.x, (d.y - frameOrigin.y) / frameSize.y};
}

// Recomputes the flag that map and pen_stroke test before dividing by the window extent, so a zero
// extent must leave it off.
void Player::update_mapping() {
  dc.mappingActive = dc.mapMode == kMapModeAnisotropic && dc.windowExtentSet && dc.viewportExtentSet &&
                     dc.windowExtent.x != 0 && dc.windowExtent.y != 0;
}

void Player::push_command(model::GeometryPathCommand c) {
  if (commands >= kMaxPathCommands) {
    abort = true;
    return;
  }
  ++commands;
  path.push_back(c);
}

void Player::move_to(Point p) {
  const Point f = map(p);
  push_command(C{C::Move{f.x, f.y}});
  // Both stay logical, so an implicit move in line_to or cubic_to maps the point with the
  // transform in force at that time.
  current = figureStart = p;
}

void Player::line_to(Point p) {
  // A line needs a start: an empty path, or one that just ended in a close, first gets a move to
  // the current point.
  if (path.empty() || std::holds_alternative<C::Close>(path.back().value)) {
    const Point s = map(current);
    push_command(C{C::Move{s.x, s.y}});
  }
  const Point f = map(p);
  push_command(C{C::Line{f.x, f.y}});
  current = p;
}

void Player::cubic_to(Point c1, Point c2, Point end) {
  if (path.empty() || std::holds_alternative<C::Close>(path.back().value)) {
    const Point s = map(current);
    push_command(C{C::Move{s.x, s.y}});
  }
  const Point a = map(c1), b = map(c2), e = map(end);
  push_command(C{C::Cubic{a.x, a.y, b.x, b.y, e.x, e.y}});
  current = end;
}

void Player::close_figure() {
  push_command(C{C::Close{}});
  current = figureStart;
}

void Player::ellipse(double l, double t, double r, double b) {
  const double cx = (l + r) / 2, cy = (t + b) / 2, a = (r - l) / 2, bb = (b - t) / 2;
  move_to(Point{cx + a, cy});
  for (int i = 1; i < kEllipseSegments; ++i) {
    const double th = i * kTwoPi / kEllipseSegments;
    line_to(Point{cx + a * std::cos(th), cy + bb * std::sin(th)});
  }
  close_figure();
}

void Player::rectangle(double l, double t, double r, double b) {
  move_to(Point{l, t});
  line_to(Point{r, t});
  line_to(Point{r, b});
  line_to(Point{l, b});
  close_figure();
}

void Player::pie_arc(double l, double t, double r, double b, Point start, Point end) {
  const double cx = (l + r) / 2, cy = (t + b) / 2, a = (r - l) / 2, bb = (b - t) / 2;
  if (a == 0 || bb == 0) return;
  // Dividing by the half-axes turns the ellipse into a unit circle, so only the direction of start
  // and end from the centre counts; neither has to lie on the curve.
  const double a0 = std::atan2((start.y - cy) / bb, (start.x - cx) / a);
  const double a1 = std::atan2((end.y - cy) / bb, (end.x - cx) / a);
  double sweep = a1 - a0;
  // atan2 keeps both angles within a turn, so each loop runs at most twice.
  if (dc.clockwise) {
    while (sweep <= 0) sweep += kTwoPi;
  } else {
    while (sweep >= 0) sweep -= kTwoPi;
  }
  // A quarter turn gives about 16 segments and a full one 64. NaN is replaced first because
  // std::clamp would pass it on to the int cast.
  const double steps = std::ceil(std::abs(sweep) / kTwoPi * kEllipseSegments);
  const int n = static_cast<int>(std::clamp(std::isnan(steps) ? 2.0 : steps, 2.0, double{kEllipseSegments}));
  for (int i = 0; i <= n; ++i) {
    const double th = a0 + i * sweep / n;
    const Point p{cx + a * std::cos(th), cy + bb * std::sin(th)};
    if (i == 0 && path.empty()) {
      move_to(p);
    } else {
      line_to(p);
    }
  }
}

void Player::polygon(std::span<const Point> points, bool close) {
  if (points.empty()) return;
  move_to(points[0]);
  for (size_t i = 1; i < points.size(); ++i) line_to(points[i]);
  if (close) close_figure();
}

std::optional<std::string> Player::brush_fill() const {
  if (!dc.brush.solid) return std::nullopt;
  return colorref_text(dc.brush.color);
}

std::optional<MetafileStroke> Player::pen_stroke() const {
  if (dc.pen.null) return std::nullopt;
  double scale = 1;
  if (dc.mappingActive) scale = std::abs(dc.viewportExtent.x / dc.windowExtent.x);
  // Only the horizontal scale counts: hypot gives the length of a unit x step after the world
  // transform. An unscaled pen of 2 units on a frame 200 wide gives 0.01.
  const double width = std::abs(dc.pen.width * scale * std::hypot(dc.world.m11, dc.world.m12) / frameSize.x);
  return MetafileStroke{colorref_text(dc.pen.color), width};
}

void Player::emit(std::optional<std::string> fill, std::optional<MetafileStroke> stroke) {
  Path taken = std::move(path);
  path.clear();
  pending = false;
  if (taken.empty() || (!fill && !stroke)) return;
  if (shapes.size() >= kMaxShapes) {
    abort = true;
    return;
  }
  shapes.push_back(MetafileShape{dc.clip, std::move(taken), std::move(fill), std::move(stroke), dc.evenOdd});
}

// A path without pending lines, such as a lone move, is discarded. Inside a path bracket nothing
// is touched, because the lines belong to the path being collected.
void Player::flush_pending() {
  if (inPath) return;
  if (pending) {
    emit(std::nullopt, pen_stroke());
  } else {
    path.clear();
  }
}

bool Player::save_dc() {
  if (saved.size() >= kMaxSavedContexts) return false;
  saved.push_back(dc);
  return true;
}

bool Player::restore_dc(int64_t n) {
  flush_pending();
  const int64_t size = static_cast<int64_t>(saved.size());
  int64_t index;
  if (n < 0) {
    if (-n > size) return false;
    index = size + n;
  } else if (n > 0) {
    if (n > size) return false;
    index = n - 1;
  } else {
    return false;
  }
  // With three contexts saved, -1 picks index 2 and 1 picks index 0. The chosen context and those
  // saved after it are dropped, so it can be restored only once.
  dc = saved[static_cast<size_t>(index)];
  saved.resize(static_cast<size_t>(index));
  return true;
}

void Player::store_object(uint32_t index, const Object& object) {
  if (index >= kMaxObjects) return;
  if (index >= objects.size()) objects.resize(index + 1);
  objects[index] = object;
}

void Player::add_object(const Object& object) {
  for (Object& slot : objects) {
    if (slot.kind == Object::Kind::Empty) {
      slot = object;
      return;
    }
  }
  if (objects.size() < kMaxObjects) objects.push_back(object);
}

void Player::select_object(uint32_t index) {
  if (index >= objects.size()) return;
  const Object& o = objects[index];
  // Pen and brush are copied, so deleting or reusing the slot later leaves the current ones
  // unchanged.
  if (o.kind == Object::Kind::Pen) dc.pen = o.pen;
  if (o.kind == Object::Kind::Brush) dc.brush = o.brush;
}

void Player::delete_object(uint32_t index) {
  if (index < objects.size()) objects[index] = Object{};
}

std::optional<std::vector<MetafileShape>> Player::finish() {
  if (abort || shapes.empty()) return std::nullopt;
  return std::move(shapes);
}

// Reduces the path to four corners: a point equal to the one before is skipped, and a fifth equal
// to the first is dropped. (0,0), (1,0), (1,1), (0,1), (0,0) gives the unit square; a curve or a
// sixth point gives none.
std::optional<MetafileClip> clip_path_rectangle(const Path& path) {
  std::vector<Point> pts;
  for (const C& c : path) {
    Point p;
    if (const auto* m = std::get_if<C::Move>(&c.value)) {
      p = Point{m->x, m->y};
    } else if (const auto* l = std::get_if<C::Line>(&c.value)) {
      p = Point{l->x, l->y};
    } else if (std::holds_alternative<C::Close>(c.value)) {
      continue;
    } else {
      return std::nullopt;
    }
    if (!pts.empty() && pts.back() == p) continue;
    pts.push_back(p);
    if (pts.size() > 5) return std::nullopt;
  }
  if (pts.size() == 5 && pts[4] == pts[0]) pts.pop_back();
  if (pts.size() != 4) return std::nullopt;
  const bool horizontal_first =
      pts[0].y == pts[1].y && pts[1].x == pts[2].x && pts[2].y == pts[3].y && pts[3].x == pts[0].x;
  const bool vertical_first =
      pts[0].x == pts[1].x && pts[1].y == pts[2].y && pts[2].x == pts[3].x && pts[3].y == pts[0].y;
  if (!horizontal_first && !vertical_first) return std::nullopt;
  return MetafileClip{std::min(pts[0].x, pts[2].x), std::min(pts[0].y, pts[2].y), std::max(pts[0].x, pts[2].x),
                      std::max(pts[0].y, pts[2].y)};
}

// Paints from a towards b, each band reaching to b's corner so that the next one covers all but
// its strip; the order must stay. The path must be empty on entry, because rectangle appends to
// it.
void gradient_rect_bands(Player& player, const Vertex& a, const Vertex& b, bool vertical) {
  if (a.p.x == b.p.x || a.p.y == b.p.y) return;
  const double spread = std::max({std::abs(b.r - a.r), std::abs(b.g - a.g), std::abs(b.b - a.b)});
  // One band per step of the widest channel: a spread of 10 gives 10 bands, 200 gives 64, equal
  // colours give 1.
  const int n = static_cast<int>(std::clamp(std::ceil(spread), 1.0, kMaxGradientBands));
  for (int i = 0; i < n && !player.abort; ++i) {
    const double t = static_cast<double>(i) / n + 0.5 / n;
    const std::string color =
        rgb_text(channel(a.r + (b.r - a.r) * t), channel(a.g + (b.g - a.g) * t), channel(a.b + (b.b - a.b) * t));
    const double f = static_cast<double>(i) / n;
    const Point from = vertical ? Point{a.p.x, a.p.y + (b.p.y - a.p.y) * f} : Point{a.p.x + (b.p.x - a.p.x) * f, a.p.y};
    player.rectangle(from.x, from.y, b.p.x, b.p.y);
    player.emit(color, std::nullopt);
  }
}

namespace {

// The part of a convex polygon where u·p >= lo (or <= hi when `upper`).
std::vector<Point> clip_half_plane(const std::vector<Point>& poly, Point u, double limit, bool upper) {
  std::vector<Point> out;
  auto inside = [&](const Point& p) {
    const double s = u.x * p.x + u.y * p.y;
    return upper ? s <= limit : s >= limit;
  };
  for (size_t i = 0; i < poly.size(); ++i) {
    const Point& p = poly[i];
    const Point& q = poly[(i + 1) % poly.size()];
    const bool pin = inside(p), qin = inside(q);
    if (pin) out.push_back(p);
    if (pin != qin) {
      // p and q lie on opposite sides of the limit, so sq - sp is not zero.
      const double sp = u.x * p.x + u.y * p.y, sq = u.x * q.x + u.y * q.y;
      const double t = (limit - sp) / (sq - sp);
      out.push_back(Point{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
    }
  }
  return out;
}

// Rejects zero, subnormal, infinite and NaN lengths, which would make the direction u meaningless.
bool usable_length(double v) { return std::isnormal(v); }

}  // namespace

// Cuts the triangle into strips across the gradient of the channel that varies most, and gives
// each strip the colour of all three channels at the mean of its corners.
void gradient_triangle_bands(Player& player, const Vertex& a, const Vertex& b, const Vertex& c) {
  const Point d1{b.p.x - a.p.x, b.p.y - a.p.y}, d2{c.p.x - a.p.x, c.p.y - a.p.y};
  // Twice the signed area; zero means the corners are in line and no colour plane exists.
  const double det = d1.x * d2.y - d2.x * d1.y;
  if (det == 0 || !std::isfinite(det)) return;
  // The plane of one channel: its value at a point and its gradient vector.
  auto gradient = [&](double va, double vb, double vc) {
    // Solves for the plane through the three values. With corners (0,0), (10,0), (0,10) and values
    // 0, 100, 0, det is 100 and the gradient is (10, 0): 10 per unit of x.
    return Point{((vb - va) * d2.y - (vc - va) * d1.y) / det, ((vc - va) * d1.x - (vb - va) * d2.x) / det};
  };
  const Point gr = gradient(a.r, b.r, c.r), gg = gradient(a.g, b.g, c.g), gb = gradient(a.b, b.b, c.b);
  auto value = [&](double va, Point g, Point p) { return va + g.x * (p.x - a.p.x) + g.y * (p.y - a.p.y); };
  auto spread = [](double x, double y, double z) { return std::max({x, y, z}) - std::min({x, y, z}); };
  const double sr = spread(a.r, b.r, c.r), sg = spread(a.g, b.g, c.g), sb = spread(a.b, b.b, c.b);
  Point g = gr;
  double s = sr;
  if (sg > s) g = gg, s = sg;
  if (sb > s) g = gb, s = sb;
  const double len = std::hypot(g.x, g.y);
  const std::vector<Point> tri = {a.p, b.p, c.p};
  auto fill_polygon = [&](const std::vector<Point>& poly, const std::string& color) {
    if (poly.size() < 3) return;
    player.polygon(poly, true);
    player.emit(color, std::nullopt);
  };
  if (!usable_length(len)) {
    fill_polygon(tri, rgb_text(channel(a.r), channel(a.g), channel(a.b)));
    return;
  }
  const Point u{g.x / len, g.y / len};
  double lo = INFINITY, hi = -INFINITY;
  for (const Point& p : tri) {
    const double proj = u.x * p.x + u.y * p.y;
    lo = std::min(lo, proj);
    hi = std::max(hi, proj);
  }
  const int n = static_cast<int>(std::clamp(std::ceil(s), 1.0, kMaxGradientBands));
  for (int i = 0; i < n && !player.abort; ++i) {
    // A band's end uses the same formula as the next band's start, so neighbours share one limit.
    const double from = lo + (hi - lo) * i / n, to = lo + (hi - lo) * (i + 1) / n;
    std::vector<Point> band = clip_half_plane(clip_half_plane(tri, u, from, false), u, to, true);
    if (band.size() < 3) continue;
    Point mid{0, 0};
    for (const Point& p : band) mid.x += p.x, mid.y += p.y;
    mid.x /= static_cast<double>(band.size());
    mid.y /= static_cast<double>(band.size());
    fill_polygon(band, rgb_text(channel(value(a.r, gr, mid)), channel(value(a.g, gg, mid)), channel(value(a.b, gb, mid))));
  }
}

}  // namespace qp::render::metafile
