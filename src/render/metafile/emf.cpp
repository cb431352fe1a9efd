// EMF records played into shapes. Offsets are byte offsets within a record; a record shorter
// than the fields it needs refuses the metafile.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/metafile/metafile_player.h"

namespace qp::render::metafile {
namespace {

using Bytes = std::span<const uint8_t>;

// The 16-bit poly records 85 to 91 stand in the same order as their 32-bit forms 2 to 8. The
// handlers rely on this, both to tell the point size by comparison and to map one form to the
// other.
enum : uint32_t {
  EMR_HEADER = 1, EMR_POLYBEZIER = 2, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_POLYBEZIERTO = 5,
  EMR_POLYLINETO = 6, EMR_POLYPOLYLINE = 7, EMR_POLYPOLYGON = 8, EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10, EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12, EMR_SETBRUSHORGEX = 13,
  EMR_EOF = 14, EMR_SETMAPPERFLAGS = 16, EMR_SETMAPMODE = 17, EMR_SETBKMODE = 18, EMR_SETPOLYFILLMODE = 19,
  EMR_SETROP2 = 20, EMR_SETSTRETCHBLTMODE = 21, EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25, EMR_MOVETOEX = 27, EMR_SETMETARGN = 28, EMR_SAVEDC = 33, EMR_RESTOREDC = 34,
  EMR_SETWORLDTRANSFORM = 35, EMR_MODIFYWORLDTRANSFORM = 36, EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40, EMR_ELLIPSE = 42, EMR_RECTANGLE = 43, EMR_PIE = 47,
  EMR_LINETO = 54, EMR_SETARCDIRECTION = 57, EMR_SETMITERLIMIT = 58, EMR_BEGINPATH = 59, EMR_ENDPATH = 60,
  EMR_CLOSEFIGURE = 61, EMR_FILLPATH = 62, EMR_STROKEANDFILLPATH = 63, EMR_STROKEPATH = 64,
  EMR_SELECTCLIPPATH = 67, EMR_ABORTPATH = 68, EMR_RESERVED_69 = 69, EMR_COMMENT = 70,
  EMR_EXTSELECTCLIPRGN = 75, EMR_BITBLT = 76, EMR_EXTCREATEFONTINDIRECTW = 82, EMR_POLYBEZIER16 = 85,
  EMR_POLYGON16 = 86, EMR_POLYLINE16 = 87, EMR_POLYBEZIERTO16 = 88, EMR_POLYLINETO16 = 89,
  EMR_POLYPOLYLINE16 = 90, EMR_POLYPOLYGON16 = 91, EMR_EXTCREATEPEN = 95, EMR_SETICMMODE = 98,
  EMR_GRADIENTFILL = 118,
};

// Set in a handle that names a built-in pen or brush instead of a slot in the object table.
constexpr uint32_t kStockObject = 0x80000000;
// The one clip combination accepted: the new clip replaces the old one.
constexpr uint32_t kRgnCopy = 5;

// Reads `count` points from `at`, as 32-bit or 16-bit pairs; none when they do not fit.
bool read_points(Bytes r, size_t at, uint64_t count, bool short_form, std::vector<Point>& out) {
  const uint64_t size = short_form ? 4 : 8;
  // The count is capped before it is used, so the 64-bit product cannot overflow and the reserve
  // below stays bounded. Three short points at offset 28 need 28 + 3 * 4 = 40 bytes.
  if (count > kMaxRecordPoints || at + count * size > r.size()) return false;
  out.clear();
  out.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const size_t p = at + static_cast<size_t>(i * size);
    out.push_back(short_form ? Point{double(les16(r, p)), double(les16(r, p + 2))}
                             : Point{double(les32(r, p)), double(les32(r, p + 4))});
  }
  return true;
}

// Polygon, polyline and polybezier with their 16-bit forms.
bool play_poly(Player& pl, Bytes r, uint32_t type) {
  if (r.size() < 28) return false;
  const bool short_form = type >= EMR_POLYBEZIER16;
  // Folds the short form onto the long one: EMR_POLYGON16 gives 86 - 85 + 2 = 3, EMR_POLYGON.
  const uint32_t kind = short_form ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type;
  std::vector<Point> pts;
  if (!read_points(r, 28, le32(r, 24), short_form, pts) || pts.empty()) return false;
  if (kind == EMR_POLYBEZIER && pts.size() < 4) return false;
  // Outside a path bracket, an earlier run of line records may still wait for its stroke; it goes
  // out first so that it does not become part of this shape.
  if (!pl.inPath) pl.flush_pending();
  if (kind == EMR_POLYBEZIER) {
    pl.move_to(pts[0]);
    // The first point is the start and each further three make one curve. Points left over are
    // ignored: with six points one curve is drawn and the last two are dropped.
    for (size_t i = 1; i + 2 < pts.size(); i += 3) pl.cubic_to(pts[i], pts[i + 1], pts[i + 2]);
  } else {
    pl.polygon(pts, kind == EMR_POLYGON);
  }
  if (!pl.inPath) {
    if (kind == EMR_POLYGON) {
      pl.emit(pl.brush_fill(), pl.pen_stroke());
    } else {
      pl.emit(std::nullopt, pl.pen_stroke());
    }
  }
  return true;
}

// PolylineTo and PolyBezierTo: drawn from the current point, stroked at the next flush.
bool play_poly_to(Player& pl, Bytes r, uint32_t type) {
  if (r.size() < 28) return false;
  const bool short_form = type >= EMR_POLYBEZIER16;
  const bool bezier = type == EMR_POLYBEZIERTO || type == EMR_POLYBEZIERTO16;
  std::vector<Point> pts;
  // Unlike play_poly, an empty point list is accepted here.
  if (!read_points(r, 28, le32(r, 24), short_form, pts)) return false;
  if (bezier) {
    // Starts at index 0, because the current point already serves as the start of the first curve.
    for (size_t i = 0; i + 2 < pts.size(); i += 3) pl.cubic_to(pts[i], pts[i + 1], pts[i + 2]);
  } else {
    for (const Point& p : pts) pl.line_to(p);
  }
  // Inside a path bracket the segments belong to the path and wait for its fill or stroke record,
  // so no separate stroke is due.
  pl.pending = !pl.inPath;
  return true;
}

// Several polygons or polylines in one record. All of them go into one path before the single
// emit, so the fill rule sees them together and an inner ring can cut a hole in an outer one.
bool play_poly_poly(Player& pl, Bytes r, uint32_t type) {
  if (r.size() < 32) return false;
  const bool short_form = type >= EMR_POLYPOLYLINE16;
  const bool polygon = type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16;
  const uint64_t polys = le32(r, 24), total = le32(r, 28);
  // The lengths start at 32 and the points follow them: two polygons put their points at 32 + 2 *
  // 4 = 40.
  if (polys > kMaxRecordPoints || total > kMaxRecordPoints || 32 + polys * 4 > r.size()) return false;
  uint64_t sum = 0;
  for (uint64_t i = 0; i < polys; ++i) sum += le32(r, 32 + static_cast<size_t>(i) * 4);
  // With the lengths adding up to the point count, every subspan taken below lies inside pts.
  if (sum != total) return false;
  std::vector<Point> pts;
  if (!read_points(r, 32 + static_cast<size_t>(polys) * 4, total, short_form, pts)) return false;
  if (!pl.inPath) pl.flush_pending();
  size_t at = 0;
  for (uint64_t i = 0; i < polys; ++i) {
    const size_t n = le32(r, 32 + static_cast<size_t>(i) * 4);
    pl.polygon(std::span<const Point>(pts).subspan(at, n), polygon);
    at += n;
  }
  if (!pl.inPath) pl.emit(polygon ? pl.brush_fill() : std::nullopt, pl.pen_stroke());
  return true;
}

// Six floats from offset 8. `out` is written after all six have passed, so a refused record leaves
// the caller's matrix as it was; EMR_SETWORLDTRANSFORM passes the live world transform directly.
bool read_xform(Bytes r, Xform& out) {
  if (r.size() < 32) return false;
  float v[6];
  for (int i = 0; i < 6; ++i) {
    const uint32_t bits = le32(r, 8 + static_cast<size_t>(i) * 4);
    std::memcpy(&v[i], &bits, 4);
    // A NaN or infinity would spread into every point mapped through the matrix.
    if (!std::isfinite(v[i])) return false;
  }
  out = Xform{v[0], v[1], v[2], v[3], v[4], v[5]};
  return true;
}

// Removes the stock bit and sets the pen or brush directly, without the object table: 0x80000004
// becomes 4, the black brush. Other indices, stock fonts among them, leave the pen and brush
// unchanged.
void select_stock(Player& pl, uint32_t index) {
  switch (index & ~kStockObject) {
    case 0: pl.dc.brush = Brush{0xFFFFFF, true}; break;  // WHITE_BRUSH
    case 1: pl.dc.brush = Brush{0xC0C0C0, true}; break;  // LTGRAY_BRUSH
    case 2: pl.dc.brush = Brush{0x808080, true}; break;  // GRAY_BRUSH
    case 3: pl.dc.brush = Brush{0x404040, true}; break;  // DKGRAY_BRUSH
    case 4: pl.dc.brush = Brush{0x000000, true}; break;  // BLACK_BRUSH
    case 5: pl.dc.brush = Brush{0x000000, false}; break;  // NULL_BRUSH
    case 6: pl.dc.pen = Pen{0, 0xFFFFFF, false}; break;  // WHITE_PEN
    case 7: pl.dc.pen = Pen{0, 0x000000, false}; break;  // BLACK_PEN
    case 8: pl.dc.pen = Pen{0, 0, true}; break;          // NULL_PEN
    default: break;
  }
}

// A pen of style PS_SOLID or PS_NULL; any other style refuses.
bool make_pen(uint32_t style, double width, uint32_t color, Object& out) {
  // The low four bits hold the line style; the cap, join and type bits above them are ignored.
  const uint32_t kind = style & 0xF;
  if (kind != 0 && kind != 5) return false;
  out = Object{Object::Kind::Pen, Pen{width, color, kind == 5}, {}};
  return true;
}

// Block transfers that need no source bitmap: both source sizes, at 88 and 96, must be zero. What
// remains is a rectangle in one colour, and it is refused inside a path bracket.
bool play_bitblt(Player& pl, Bytes r) {
  if (r.size() < 100 || le32(r, 88) != 0 || le32(r, 96) != 0 || pl.inPath) return false;
  std::optional<std::string> fill;
  // The raster operation picks the fill: black, white or the current brush. One operation leaves
  // the destination alone and succeeds without drawing; the rest refuse the metafile.
  switch (le32(r, 40)) {
    case 0x00000042: fill = "#000000"; break;
    case 0x00FF0062: fill = "#ffffff"; break;
    case 0x00F00021: fill = pl.brush_fill(); break;
    case 0x00AA0029: return true;
    default: return false;
  }
  pl.flush_pending();
  const double x = les32(r, 24), y = les32(r, 28), cx = les32(r, 32), cy = les32(r, 36);
  // An empty rectangle succeeds but emits nothing. Negative sizes are kept and put the second
  // corner left of or above the first.
  if (cx != 0 && cy != 0) {
    pl.rectangle(x, y, x + cx, y + cy);
    pl.emit(fill, std::nullopt);
  }
  return true;
}

// Vertices of 16 bytes start at 36, followed by the objects that index them: three indices for a
// triangle (mode 2), two for a rectangle. With three vertices the objects start at 36 + 3 * 16 =
// 84, so one triangle needs 96 bytes.
bool play_gradient(Player& pl, Bytes r) {
  if (pl.inPath || r.size() < 36) return false;
  const uint64_t nver = le32(r, 24), nobj = le32(r, 28);
  const uint32_t mode = le32(r, 32);
  if (nver > kMaxGradientItems || nobj > kMaxGradientItems || mode > 2) return false;
  const uint64_t obj_size = mode == 2 ? 12 : 8;
  const uint64_t objects_at = 36 + 16 * nver;
  if (objects_at + obj_size * nobj > r.size()) return false;
  std::vector<Vertex> v;
  v.reserve(nver);
  for (uint64_t i = 0; i < nver; ++i) {
    const size_t at = 36 + static_cast<size_t>(i) * 16;
    // Colour channels are 16-bit little-endian values at 8, 10 and 12 of the vertex. Taking the
    // high byte scales them to 0..255: 0x8000 gives 128. The alpha at 14 is not read.
    v.push_back(Vertex{Point{double(les32(r, at)), double(les32(r, at + 4))}, double(r[at + 9]), double(r[at + 11]),
                       double(r[at + 13])});
  }
  pl.flush_pending();
  for (uint64_t i = 0; i < nobj; ++i) {
    if (pl.abort) break;
    const size_t at = static_cast<size_t>(objects_at + i * obj_size);
    if (mode == 2) {
      const uint32_t a = le32(r, at), b = le32(r, at + 4), c = le32(r, at + 8);
      // Indices come from the file and are checked before use. Bands already emitted do not
      // matter, since a false return discards the whole result.
      if (a >= nver || b >= nver || c >= nver) return false;
      gradient_triangle_bands(pl, v[a], v[b], v[c]);
    } else {
      const uint32_t a = le32(r, at), b = le32(r, at + 4);
      if (a >= nver || b >= nver) return false;
      gradient_rect_bands(pl, v[a], v[b], mode == 1);
    }
  }
  return true;
}

// Plays one record; false refuses the whole metafile, which is also the answer to a type not
// listed. The first group is accepted without effect, so that state the player does not use cannot
// make a file fail.
bool play_record(Player& pl, Bytes r, uint32_t type) {
  switch (type) {
    case EMR_HEADER: case EMR_SETBRUSHORGEX: case EMR_SETMAPPERFLAGS: case EMR_SETBKMODE:
    case EMR_SETSTRETCHBLTMODE: case EMR_SETTEXTALIGN: case EMR_SETTEXTCOLOR: case EMR_SETBKCOLOR:
    case EMR_SETMETARGN: case EMR_SETMITERLIMIT: case EMR_RESERVED_69: case EMR_COMMENT: case EMR_SETICMMODE:
      return true;
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIER16: case EMR_POLYGON16:
    case EMR_POLYLINE16:
      return play_poly(pl, r, type);
    case EMR_POLYBEZIERTO: case EMR_POLYLINETO: case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16:
      return play_poly_to(pl, r, type);
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
      return play_poly_poly(pl, r, type);
    case EMR_SETWINDOWEXTEX: case EMR_SETVIEWPORTEXTEX: {
      if (r.size() < 16) return false;
      const Point e{double(les32(r, 8)), double(les32(r, 12))};
      // A zero extent would leave no usable scale between window and viewport.
      if (e.x == 0 || e.y == 0) return false;
      if (type == EMR_SETWINDOWEXTEX) {
        pl.dc.windowExtent = e, pl.dc.windowExtentSet = true;
      } else {
        pl.dc.viewportExtent = e, pl.dc.viewportExtentSet = true;
      }
      // Origins, extents and map mode together make up the mapping, so it is worked out again
      // after a change to any of them.
      pl.update_mapping();
      return true;
    }
    case EMR_SETWINDOWORGEX: case EMR_SETVIEWPORTORGEX: {
      if (r.size() < 16) return false;
      const Point o{double(les32(r, 8)), double(les32(r, 12))};
      (type == EMR_SETWINDOWORGEX ? pl.dc.windowOrigin : pl.dc.viewportOrigin) = o;
      pl.update_mapping();
      return true;
    }
    case EMR_SETMAPMODE: {
      if (r.size() < 12) return false;
      const uint32_t mode = le32(r, 8);
      if (mode != kMapModeText && mode != kMapModeAnisotropic) return false;
      pl.dc.mapMode = mode;
      pl.update_mapping();
      return true;
    }
    case EMR_SETPOLYFILLMODE: {
      if (r.size() < 12 || (le32(r, 8) != 1 && le32(r, 8) != 2)) return false;
      // Mode 1 is the alternate (even-odd) rule, mode 2 the winding rule.
      pl.dc.evenOdd = le32(r, 8) == 1;
      return true;
    }
    // The sole drawing mode accepted is 13, copy pen, which overwrites what lies below; shapes
    // could not express the mixing modes.
    case EMR_SETROP2: return r.size() >= 12 && le32(r, 8) == 13;
    case EMR_MOVETOEX: {
      if (r.size() < 16) return false;
      // The waiting run is stroked before the current point leaves it.
      if (!pl.inPath) pl.flush_pending();
      pl.move_to(Point{double(les32(r, 8)), double(les32(r, 12))});
      return true;
    }
    case EMR_SAVEDC: return pl.save_dc();
    // The state number is read as signed because EMF uses negative values to count back from the
    // newest saved state, -1 being the last one.
    case EMR_RESTOREDC: return r.size() >= 12 && pl.restore_dc(les32(r, 8));
    case EMR_SETWORLDTRANSFORM: return read_xform(r, pl.dc.world);
    case EMR_MODIFYWORLDTRANSFORM: {
      Xform x;
      if (r.size() < 36 || !read_xform(r, x)) return false;
      // Modes 2 and 3 differ in which side the new matrix is multiplied on, and the order changes
      // the result. Mode 1 resets to identity, yet its unused matrix must still be finite, as it
      // was read above.
      switch (le32(r, 32)) {
        case 1: pl.dc.world = Xform{}; return true;
        case 2: pl.dc.world = xform_multiply(x, pl.dc.world); return true;
        case 3: pl.dc.world = xform_multiply(pl.dc.world, x); return true;
        case 4: pl.dc.world = x; return true;
        default: return false;
      }
    }
    case EMR_SELECTOBJECT: {
      if (r.size() < 12) return false;
      // A waiting run must be stroked with the pen it was drawn with, so it goes out before the
      // selection changes.
      pl.flush_pending();
      const uint32_t index = le32(r, 8);
      if (index & kStockObject) {
        select_stock(pl, index);
      } else {
        pl.select_object(index);
      }
      return true;
    }
    case EMR_CREATEPEN: {
      Object pen;
      // The pen width is the x half of a point; the y half at 20 is not read.
      if (r.size() < 28 || !make_pen(le32(r, 12), les32(r, 16), le32(r, 24), pen)) return false;
      pl.store_object(le32(r, 8), pen);
      return true;
    }
    case EMR_EXTCREATEPEN: {
      Object pen;
      if (r.size() < 44 || !make_pen(le32(r, 28), le32(r, 32), le32(r, 40), pen)) return false;
      pl.store_object(le32(r, 8), pen);
      return true;
    }
    case EMR_CREATEBRUSHINDIRECT: {
      if (r.size() < 20) return false;
      const uint32_t style = le32(r, 12);
      // Style 0 is a solid brush and 1 a hollow one. Hatches and patterns refuse.
      if (style != 0 && style != 1) return false;
      pl.store_object(le32(r, 8), Object{Object::Kind::Brush, {}, Brush{le32(r, 16), style == 0}});
      return true;
    }
    case EMR_DELETEOBJECT:
      // Deleting a stock object does nothing, and a record too short to name an object is passed
      // over instead of refused.
      if (r.size() >= 12 && !(le32(r, 8) & kStockObject)) pl.delete_object(le32(r, 8));
      return true;
    case EMR_EXTCREATEFONTINDIRECTW:
      if (r.size() < 12) return false;
      // No text is drawn, but the font still takes its slot, so later records can select or delete
      // that index.
      pl.store_object(le32(r, 8), Object{Object::Kind::Placeholder, {}, {}});
      return true;
    case EMR_ELLIPSE: case EMR_RECTANGLE: {
      if (r.size() < 24) return false;
      const double l = les32(r, 8), t = les32(r, 12), rr = les32(r, 16), b = les32(r, 20);
      if (!pl.inPath) pl.flush_pending();
      type == EMR_ELLIPSE ? pl.ellipse(l, t, rr, b) : pl.rectangle(l, t, rr, b);
      if (!pl.inPath) pl.emit(pl.brush_fill(), pl.pen_stroke());
      return true;
    }
    case EMR_PIE: {
      if (r.size() < 40) return false;
      const double l = les32(r, 8), t = les32(r, 12), rr = les32(r, 16), b = les32(r, 20);
      if (!pl.inPath) pl.flush_pending();
      // The outline runs from the centre along the arc and back: a box of 0,0 to 100,60 starts at
      // (50,30), and closing the figure draws the last radius.
      pl.move_to(Point{(l + rr) / 2, (t + b) / 2});
      pl.pie_arc(l, t, rr, b, Point{double(les32(r, 24)), double(les32(r, 28))},
                 Point{double(les32(r, 32)), double(les32(r, 36))});
      pl.close_figure();
      if (!pl.inPath) pl.emit(pl.brush_fill(), pl.pen_stroke());
      return true;
    }
    case EMR_LINETO:
      if (r.size() < 16) return false;
      pl.line_to(Point{double(les32(r, 8)), double(les32(r, 12))});
      // Nothing is flushed here, so consecutive LineTo records grow one run and share one stroke
      // with proper joins.
      pl.pending = !pl.inPath;
      return true;
    case EMR_SETARCDIRECTION:
      if (r.size() < 12 || (le32(r, 8) != 1 && le32(r, 8) != 2)) return false;
      pl.dc.clockwise = le32(r, 8) == 2;
      return true;
    case EMR_BEGINPATH:
      // Strokes the run drawn before the bracket; clearing the path first would lose it. A
      // finished path nobody used is dropped as well.
      pl.flush_pending();
      pl.path.clear();
      pl.completed.clear();
      pl.inPath = true;
      return true;
    case EMR_ENDPATH:
      pl.inPath = false;
      // The finished path is set aside until a fill, stroke or clip record consumes it, leaving
      // `path` free for ordinary drawing in between.
      pl.completed = std::move(pl.path);
      pl.path.clear();
      return true;
    case EMR_CLOSEFIGURE: pl.close_figure(); return true;
    case EMR_FILLPATH: case EMR_STROKEANDFILLPATH: case EMR_STROKEPATH: {
      // The waiting run lives in `path`, so it must go out before the finished path is moved in
      // there for the emit. The finished path is used up: a second fill record finds nothing to
      // paint.
      pl.flush_pending();
      pl.path = std::move(pl.completed);
      pl.completed.clear();
      pl.emit(type == EMR_STROKEPATH ? std::nullopt : pl.brush_fill(),
              type == EMR_FILLPATH ? std::nullopt : pl.pen_stroke());
      return true;
    }
    case EMR_SELECTCLIPPATH: {
      if (r.size() < 12 || le32(r, 8) != kRgnCopy) return false;
      pl.flush_pending();
      // The clip is held as a rectangle, so a path that does not reduce to one refuses the
      // metafile.
      std::optional<MetafileClip> clip = clip_path_rectangle(pl.completed);
      pl.completed.clear();
      if (!clip) return false;
      pl.dc.clip = clip;
      return true;
    }
    case EMR_ABORTPATH:
      // Also drops a line run still waiting for its stroke, unlike the other path records, which
      // flush it.
      pl.path.clear();
      pl.completed.clear();
      pl.inPath = false;
      pl.pending = false;
      return true;
    case EMR_EXTSELECTCLIPRGN:
      // With no region data, a copy means no clip at all, so the clip is removed.
      if (r.size() < 16 || le32(r, 8) != 0 || le32(r, 12) != kRgnCopy) return false;
      pl.flush_pending();
      pl.dc.clip.reset();
      return true;
    case EMR_BITBLT: return play_bitblt(pl, r);
    case EMR_GRADIENTFILL: return play_gradient(pl, r);
    default: return false;
  }
}

// The device rectangle that maps to the unit square.
bool emf_header_frame(Bytes b, Point& origin, Point& size) {
  // The bounds include their last pixel, hence the added one: 0 to 99 is 100 wide.
  const double bl = les32(b, 8), bt = les32(b, 12), br = les32(b, 16) + 1.0, bb = les32(b, 20) + 1.0;
  const double mm_x = les32(b, 80), mm_y = les32(b, 84);
  bool ok = false;
  if (mm_x >= 1 && mm_y >= 1) {
    // The frame is in hundredths of a millimetre and is scaled to device pixels. A device 1920
    // pixels and 480 mm wide gives 1920 / 48000 = 0.04, so a frame edge at 2540 lands on 101.6.
    const double kx = les32(b, 72) / (mm_x * 100), ky = les32(b, 76) / (mm_y * 100);
    origin = Point{les32(b, 24) * kx, les32(b, 28) * ky};
    size = Point{les32(b, 32) * kx - origin.x, les32(b, 36) * ky - origin.y};
    ok = std::abs(size.x) >= kMinFrameSide && std::abs(size.y) >= kMinFrameSide;
  }
  // Without a usable device size, or with a frame too thin, the pixel bounds stand in. If these
  // are too thin as well, the metafile is refused.
  if (!ok) {
    origin = Point{bl, bt};
    size = Point{br - bl, bb - bt};
    ok = std::abs(size.x) >= kMinFrameSide && std::abs(size.y) >= kMinFrameSide;
  }
  return ok;
}

}  // namespace

// Walks the records from the header to EMR_EOF and gives all the shapes or none: a bad size, a
// refused record, an abort or a missing end record yields no result. The 88 bytes checked first
// cover the header fields read here and in emf_header_frame.
std::optional<std::vector<MetafileShape>> emf_to_shapes(std::span<const uint8_t> bytes) {
  if (bytes.size() < 88 || le32(bytes, 0) != EMR_HEADER || le32(bytes, 40) != 0x464D4520 || le32(bytes, 4) < 88) {
    return std::nullopt;
  }
  Player pl;
  if (!emf_header_frame(bytes, pl.frameOrigin, pl.frameSize)) return std::nullopt;
  // One slot more than the header's handle count, so a count of 5 gives indices 0 to 5, up to the
  // cap.
  pl.objects.resize(std::min<size_t>(size_t{le16(bytes, 56)} + 1, kMaxObjects));
  size_t at = 0;
  for (uint64_t played = 0;; ++played) {
    if (at + 8 > bytes.size()) return std::nullopt;
    const uint32_t type = le32(bytes, at), size = le32(bytes, at + 4);
    // A size below 8 could not hold type and size, and zero would keep the loop on the same
    // record. The check above keeps the subtraction from wrapping.
    if (size < 8 || size % 4 != 0 || size > bytes.size() - at) return std::nullopt;
    const Bytes record = bytes.subspan(at, size);
    if (type == EMR_EOF) {
      if (size < 20) return std::nullopt;
      // A run still waiting at the end gets its stroke before the shapes are collected. Bytes
      // after this record are not looked at.
      pl.flush_pending();
      return pl.finish();
    }
    if (played >= kMaxRecords) return std::nullopt;
    if (!play_record(pl, record, type) || pl.abort) return std::nullopt;
    at += size;
  }
}

}  // namespace qp::render::metafile
