// WMF records played into shapes. A record is its size in 16-bit words (32-bit), its function
// (16-bit) and parameters; coordinates are signed 16-bit, written y before x. WMF has no path
// brackets, and its window always maps onto the frame.
#include <algorithm>
#include <cmath>

#include "render/metafile/metafile_player.h"

namespace qp::render::metafile {
namespace {

using Bytes = std::span<const uint8_t>;

enum : uint16_t {
  META_EOF = 0x0000, META_SAVEDC = 0x001E, META_CREATEPALETTE = 0x00F7, META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103, META_SETROP2 = 0x0104, META_SETRELABS = 0x0105, META_SETPOLYFILLMODE = 0x0106,
  META_SETSTRETCHBLTMODE = 0x0107, META_SETTEXTCHAREXTRA = 0x0108, META_RESTOREDC = 0x0127,
  META_SELECTOBJECT = 0x012D, META_SETTEXTALIGN = 0x012E, META_DELETEOBJECT = 0x01F0, META_SETBKCOLOR = 0x0201,
  META_SETTEXTCOLOR = 0x0209, META_SETTEXTJUSTIFICATION = 0x020A, META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C, META_SETVIEWPORTORG = 0x020D, META_SETVIEWPORTEXT = 0x020E, META_LINETO = 0x0213,
  META_MOVETO = 0x0214, META_CREATEPENINDIRECT = 0x02FA, META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC, META_POLYGON = 0x0324, META_POLYLINE = 0x0325, META_ELLIPSE = 0x0418,
  META_RECTANGLE = 0x041B, META_POLYPOLYGON = 0x0538, META_ESCAPE = 0x0626,
};

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;

// The view borrows the input and starts at the size field, so parameters begin at byte 6.
struct Record {
  uint16_t function;
  Bytes bytes;
};

// The point (x at at + 2, y at at).
Point yx(Bytes r, size_t at) { return Point{double(les16(r, at + 2)), double(les16(r, at))}; }

// Point lists store x before y, unlike the fields yx reads. The count cap is tested first and
// bounds the product; earlier contents of out are replaced.
bool read_xy_points(Bytes r, size_t at, size_t count, std::vector<Point>& out) {
  if (count > kMaxRecordPoints || at + count * 4 > r.size()) return false;
  out.clear();
  for (size_t i = 0; i < count; ++i) out.push_back(Point{double(les16(r, at + i * 4)), double(les16(r, at + i * 4 + 2))});
  return true;
}

// Returning false refuses the whole metafile. Cases that read parameters check the record's size
// first, because the readers check no bounds.
bool play_record(Player& pl, const Record& rec) {
  const Bytes r = rec.bytes;
  switch (rec.function) {
    // No shape depends on these settings, so they are accepted without effect.
    case META_SETBKMODE: case META_SETROP2: case META_SETRELABS: case META_SETSTRETCHBLTMODE:
    case META_SETTEXTCHAREXTRA: case META_SETTEXTALIGN: case META_SETBKCOLOR: case META_SETTEXTCOLOR:
    case META_SETTEXTJUSTIFICATION: case META_ESCAPE:
      return true;
    case META_SETMAPMODE: return r.size() >= 8 && le16(r, 6) == kMapModeAnisotropic;
    case META_SETPOLYFILLMODE:
      if (r.size() < 8 || (le16(r, 6) != 1 && le16(r, 6) != 2)) return false;
      pl.dc.evenOdd = le16(r, 6) == 1;
      return true;
    case META_SAVEDC: return pl.save_dc();
    case META_RESTOREDC: return r.size() >= 8 && pl.restore_dc(les16(r, 6));
    case META_SELECTOBJECT:
      if (r.size() < 8) return false;
      pl.flush_pending();
      pl.select_object(le16(r, 6));
      return true;
    case META_DELETEOBJECT:
      if (r.size() < 8) return false;
      pl.delete_object(le16(r, 6));
      return true;
    case META_CREATEPALETTE: case META_CREATEFONTINDIRECT:
      // Palettes and fonts still take a slot, because later records select by slot number: after a
      // font and a pen in an empty table, the pen is number 1.
      pl.add_object(Object{Object::Kind::Placeholder, {}, {}});
      return true;
    case META_CREATEPENINDIRECT: {
      if (r.size() < 16) return false;
      // The low four bits hold the line style: 0 is solid, 5 draws nothing, and the others refuse
      // the metafile.
      const uint16_t style = le16(r, 6) & 0xF;
      if (style != 0 && style != 5) return false;
      pl.add_object(Object{Object::Kind::Pen, Pen{double(les16(r, 8)), le32(r, 12), style == 5}, {}});
      return true;
    }
    case META_CREATEBRUSHINDIRECT: {
      if (r.size() < 12) return false;
      const uint16_t style = le16(r, 6);
      if (style != 0 && style != 1) return false;
      pl.add_object(Object{Object::Kind::Brush, {}, Brush{le32(r, 8), style == 0}});
      return true;
    }
    // A viewport extent may be zero, as it is only a numerator in the mapping.
    case META_SETWINDOWORG: case META_SETVIEWPORTORG: case META_SETVIEWPORTEXT:
      if (r.size() < 10) return false;
      (rec.function == META_SETWINDOWORG     ? pl.dc.windowOrigin
       : rec.function == META_SETVIEWPORTORG ? pl.dc.viewportOrigin
                                             : pl.dc.viewportExtent) = yx(r, 6);
      return true;
    case META_SETWINDOWEXT: {
      if (r.size() < 10) return false;
      const Point e = yx(r, 6);
      // The window extent is a divisor in map, and mappingActive stays on for the whole
      // conversion, so zero is refused.
      if (e.x == 0 || e.y == 0) return false;
      pl.dc.windowExtent = e;
      return true;
    }
    case META_MOVETO:
      if (r.size() < 10) return false;
      pl.flush_pending();
      pl.move_to(yx(r, 6));
      return true;
    case META_LINETO:
      if (r.size() < 10) return false;
      pl.line_to(yx(r, 6));
      // Successive lines gather in one path and become a single stroke at the next flush.
      pl.pending = true;
      return true;
    case META_POLYGON: case META_POLYLINE: {
      std::vector<Point> pts;
      if (r.size() < 8 || !read_xy_points(r, 8, le16(r, 6), pts) || pts.empty()) return false;
      pl.flush_pending();
      const bool polygon = rec.function == META_POLYGON;
      pl.polygon(pts, polygon);
      // A polyline is stroked only, even with a solid brush selected.
      pl.emit(polygon ? pl.brush_fill() : std::nullopt, pl.pen_stroke());
      return true;
    }
    case META_POLYPOLYGON: {
      if (r.size() < 8) return false;
      const size_t polys = le16(r, 6);
      // The counts come first, then the points of all polygons in one run: two polygons of 3 and 4
      // points put the points at byte 12 and need 40 bytes.
      if (8 + polys * 2 > r.size()) return false;
      size_t total = 0;
      for (size_t i = 0; i < polys; ++i) total += le16(r, 8 + i * 2);
      std::vector<Point> pts;
      if (!read_xy_points(r, 8 + polys * 2, total, pts)) return false;
      pl.flush_pending();
      size_t at = 0;
      for (size_t i = 0; i < polys; ++i) {
        const size_t n = le16(r, 8 + i * 2);
        pl.polygon(std::span<const Point>(pts).subspan(at, n), true);
        at += n;
      }
      // All rings go into one shape, so the fill mode decides whether an inner ring is a hole.
      pl.emit(pl.brush_fill(), pl.pen_stroke());
      return true;
    }
    case META_ELLIPSE: case META_RECTANGLE: {
      if (r.size() < 14) return false;
      // The sides are stored in the order bottom, right, top, left.
      const double b = les16(r, 6), rr = les16(r, 8), t = les16(r, 10), l = les16(r, 12);
      pl.flush_pending();
      rec.function == META_ELLIPSE ? pl.ellipse(l, t, rr, b) : pl.rectangle(l, t, rr, b);
      pl.emit(pl.brush_fill(), pl.pen_stroke());
      return true;
    }
    default: return false;
  }
}

}  // namespace

// Works in two passes: the first splits and checks the records up to the end record, the second
// plays them. The frame must be known before drawing, yet the records that name it can stand
// anywhere among the others.
std::optional<std::vector<MetafileShape>> wmf_to_shapes(std::span<const uint8_t> bytes) {
  size_t header = 0;
  Point origin{0, 0}, size{1, 1};
  if (bytes.size() >= 4 && le32(bytes, 0) == kPlaceableKey) {
    if (bytes.size() < 24 || (le16(bytes, 22) != 1 && le16(bytes, 22) != 2)) return std::nullopt;
    // The placeable prefix takes 22 bytes, with left, top, right and bottom at bytes 6 to 13.
    header = 22;
    origin = Point{double(les16(bytes, 6)), double(les16(bytes, 8))};
    size = Point{les16(bytes, 10) - origin.x, les16(bytes, 12) - origin.y};
  } else if (bytes.size() < 2 || (le16(bytes, 0) != 1 && le16(bytes, 0) != 2)) {
    return std::nullopt;
  }
  if (bytes.size() < header + 12 || le16(bytes, header + 2) != 9) return std::nullopt;
  const size_t object_slots = std::min<size_t>(le16(bytes, header + 10), kMaxObjects);

  std::vector<Record> records;
  // The header size of 9 words is 18 bytes.
  size_t at = header + 18;
  for (;;) {
    if (at + 6 > bytes.size()) return std::nullopt;
    const uint64_t words = le32(bytes, at);
    // Three words are the size field and function alone; a size of zero would leave the loop on
    // the same record. The check above keeps the subtraction from wrapping.
    if (words < 3 || words * 2 > bytes.size() - at) return std::nullopt;
    const Record rec{le16(bytes, at + 4), bytes.subspan(at, static_cast<size_t>(words * 2))};
    // Bytes after the end record are ignored; running out of bytes before it refuses the metafile.
    if (rec.function == META_EOF) break;
    if (records.size() >= kMaxRecords) return std::nullopt;
    records.push_back(rec);
    at += static_cast<size_t>(words * 2);
  }

  // The first window origin and extent name the frame, whatever the placeable bounds say.
  std::optional<Point> win_org, win_ext;
  for (const Record& rec : records) {
    if (rec.bytes.size() < 10) continue;
    if (rec.function == META_SETWINDOWORG && !win_org) win_org = yx(rec.bytes, 6);
    if (rec.function == META_SETWINDOWEXT && !win_ext) win_ext = yx(rec.bytes, 6);
  }
  if (win_org && win_ext && win_ext->x != 0 && win_ext->y != 0) {
    origin = *win_org;
    size = *win_ext;
  }
  // Both sides are divisors in map.
  if (std::abs(size.x) < kMinFrameSide || std::abs(size.y) < kMinFrameSide) return std::nullopt;

  Player pl;
  pl.objects.resize(object_slots);
  // Window and viewport extents start equal, so the scale is 1. With origin (100, 50) and size
  // (200, 100), the point (150, 75) maps to (0.25, 0.25).
  pl.dc.windowOrigin = origin;
  pl.dc.windowExtent = size;
  pl.dc.viewportExtent = size;
  pl.dc.mappingActive = true;
  pl.frameSize = size;
  for (const Record& rec : records) {
    if (!play_record(pl, rec) || pl.abort) return std::nullopt;
  }
  // Strokes lines that no later record has flushed.
  pl.flush_pending();
  return pl.finish();
}

}  // namespace qp::render::metafile
