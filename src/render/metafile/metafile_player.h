// The player state both metafile formats share: the device context that SaveDC copies, the
// object table, the path being built, the coordinate mapping from logical units to frame
// fractions, and the emission of shapes. The EMF and WMF record handlers drive it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/metafile/metafile.h"
#include "render/metafile/metafile_limits.h"

namespace qp::render::metafile {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Pen {
  double width = 0;  // logical units
  uint32_t color = 0;  // COLORREF: red in the low byte
  bool null = false;
};

struct Brush {
  uint32_t color = 0xFFFFFF;
  bool solid = true;  // a hollow brush does not fill
};

struct Object {
  enum class Kind : uint8_t { Empty, Pen, Brush, Placeholder };
  Kind kind = Kind::Empty;
  Pen pen;
  Brush brush;
};

// Row-vector affine transform: (x, y) -> (x·m11 + y·m21 + dx, x·m12 + y·m22 + dy).
struct Xform {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};
// a then b.
Xform xform_multiply(const Xform& a, const Xform& b);

inline constexpr uint32_t kMapModeText = 1;
inline constexpr uint32_t kMapModeAnisotropic = 8;

struct DeviceContext {
  std::optional<MetafileClip> clip;
  Brush brush;
  Pen pen;
  Point windowOrigin{0, 0}, windowExtent{1, 1};
  Point viewportOrigin{0, 0}, viewportExtent{1, 1};
  Xform world;
  uint32_t mapMode = kMapModeText;
  bool mappingActive = false;
  bool windowExtentSet = false, viewportExtentSet = false;
  bool evenOdd = true;     // ALTERNATE
  bool clockwise = false;  // arc direction
};

using Path = std::vector<model::GeometryPathCommand>;

class Player {
 public:
  DeviceContext dc;
  std::vector<DeviceContext> saved;
  std::vector<Object> objects;
  Path path;       // the figure being built, frame fractions
  Path completed;  // closed by EndPath
  Point frameOrigin{0, 0}, frameSize{1, 1};
  Point current, figureStart;  // logical
  uint64_t commands = 0;
  std::vector<MetafileShape> shapes;
  bool inPath = false;
  bool pending = false;
  bool abort = false;

  // Logical point to frame fractions through the world transform and window/viewport mapping.
  Point map(Point p) const;
  // MM_ANISOTROPIC with both extents set and a non-zero window extent.
  void update_mapping();

  void push_command(model::GeometryPathCommand c);
  void move_to(Point p);
  void line_to(Point p);
  void cubic_to(Point c1, Point c2, Point end);
  void close_figure();
  void ellipse(double l, double t, double r, double b);
  void rectangle(double l, double t, double r, double b);
  void pie_arc(double l, double t, double r, double b, Point start, Point end);
  void polygon(std::span<const Point> points, bool close);

  std::optional<std::string> brush_fill() const;
  std::optional<MetafileStroke> pen_stroke() const;
  // Takes the current path into a shape with the clip and fill mode in force.
  void emit(std::optional<std::string> fill, std::optional<MetafileStroke> stroke);
  // Outside a path bracket: strokes lines drawn "to" the current point, else drops the path.
  void flush_pending();
  // Restores a saved context: n < 0 counts back from the last, n > 0 counts from the first.
  bool restore_dc(int64_t n);
  bool save_dc();
  // Puts an object into a slot by index (EMF), dropping indices above the table's cap.
  void store_object(uint32_t index, const Object& object);
  // Puts an object into the first empty slot, or appends it while the table has room (WMF).
  void add_object(const Object& object);
  // Makes a pen or brush slot current; placeholders, empty slots and unknown indices are ignored.
  void select_object(uint32_t index);
  void delete_object(uint32_t index);

  // The shapes, or none when nothing was drawn or a limit was exceeded.
  std::optional<std::vector<MetafileShape>> finish();
};

// "#rrggbb" of a COLORREF.
std::string colorref_text(uint32_t color);

// The axis-aligned rectangle a path describes, or none.
std::optional<MetafileClip> clip_path_rectangle(const Path& path);

// Gradient fills: each band is a fill-only shape.
struct Vertex {
  Point p;
  double r = 0, g = 0, b = 0;
};
void gradient_rect_bands(Player& player, const Vertex& a, const Vertex& b, bool vertical);
void gradient_triangle_bands(Player& player, const Vertex& a, const Vertex& b, const Vertex& c);

// Little-endian readers over a record.
inline uint16_t le16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}
inline int16_t les16(std::span<const uint8_t> b, size_t at) { return static_cast<int16_t>(le16(b, at)); }
inline int32_t les32(std::span<const uint8_t> b, size_t at) { return static_cast<int32_t>(le32(b, at)); }

std::optional<std::vector<MetafileShape>> emf_to_shapes(std::span<const uint8_t> bytes);
std::optional<std::vector<MetafileShape>> wmf_to_shapes(std::span<const uint8_t> bytes);

}  // namespace qp::render::metafile
