// Readers of SVG attribute and property values: the SVG 1.1 value grammars (numbers, lengths,
// colours, paints, local and functional references, transform lists, view boxes,
// preserveAspectRatio, path data, points) plus the SVG 2 paint-order and context paints.
//
// Each reader takes text and either reads a value or fails; the list readers (path data, points,
// lengths) read one item at a time from a position, so that a failure leaves what came before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qp::svg {

enum class LengthUnit : uint8_t { None, Em, Ex, Px, In, Cm, Mm, Pt, Pc, Percent };

struct SvgLength {
  double number = 0;
  LengthUnit unit = LengthUnit::None;
};

struct SvgColor {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const SvgColor&) const = default;
};

struct SvgPaintValue {
  enum class Kind : uint8_t { None, Inherit, CurrentColor, Color, Url, ContextFill, ContextStroke };
  Kind kind = Kind::None;
  SvgColor color;
  std::string id;  // Url
  // Url with a fallback: None, CurrentColor or Color.
  std::optional<Kind> fallback;
  SvgColor fallback_color;
};

// x' = a x + c y + e, y' = b x + d y + f
struct SvgMatrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  bool operator==(const SvgMatrix&) const = default;
};
SvgMatrix svg_multiply(const SvgMatrix& outer, const SvgMatrix& inner);  // inner first

struct SvgViewBox {
  double x = 0, y = 0, w = 0, h = 0;
};

enum class SvgAlign : uint8_t {
  None, XMinYMin, XMidYMin, XMaxYMin, XMinYMid, XMidYMid, XMaxYMid, XMinYMax, XMidYMax, XMaxYMax
};
struct SvgAspectRatio {
  bool defer = false;
  SvgAlign align = SvgAlign::XMidYMid;
  bool slice = false;
};

enum class PathCommand : uint8_t {
  Move, Line, Horizontal, Vertical, Cubic, SmoothCubic, Quadratic, SmoothQuadratic, Arc, Close
};
struct PathSegment {
  PathCommand command = PathCommand::Move;
  bool absolute = true;
  std::array<double, 7> n{};  // arc: rx ry rotation large-arc sweep x y (flags 0 or 1)
};
// The number of numbers a segment of that command carries.
int path_command_arity(PathCommand c);

// Path data read segment by segment. `next` skips white space first; it returns nothing at the
// end of the data or at the first segment that does not read (then `failed()` is true).
class PathReader {
 public:
  explicit PathReader(std::string_view text) : s_(text) {}
  std::optional<PathSegment> next();
  bool failed() const { return failed_; }

 private:
  std::string_view s_;
  size_t pos_ = 0;
  bool failed_ = false;
  bool first_ = true;
  std::optional<PathCommand> previous_;
  bool previous_absolute_ = true;
};

// A path segment in absolute coordinates, its implied control points resolved: horizontal and
// vertical lines are lines, and the first control point of a smooth curve is the reflection of
// the previous curve's last one when the previous segment was a curve of the same kind.
struct AbsoluteSegment {
  enum class Kind : uint8_t { Move, Line, Close, Cubic, Quadratic, Arc };
  Kind kind = Kind::Move;
  double x0 = 0, y0 = 0;                  // the current point before the segment
  double c1x = 0, c1y = 0, c2x = 0, c2y = 0;  // cubic: both; quadratic: the first
  double x = 0, y = 0;                    // the end point (close: the subpath's start)
  double rx = 0, ry = 0, rotation = 0;    // arc
  bool large_arc = false, sweep = false;
};

class AbsolutePathReader {
 public:
  explicit AbsolutePathReader(std::string_view text) : reader_(text) {}
  std::optional<AbsoluteSegment> next();

 private:
  PathReader reader_;
  double px_ = 0, py_ = 0, sx_ = 0, sy_ = 0;
  double last_cubic_x_ = 0, last_cubic_y_ = 0, last_quad_x_ = 0, last_quad_y_ = 0;
  bool after_cubic_ = false, after_quad_ = false;
};

// SVG white space: tab, line feed, carriage return, space (and form feed, as CSS allows).
inline bool svg_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Reads a number at `pos` (no white space skipped); moves `pos` past it.
std::optional<double> read_number_at(std::string_view s, size_t& pos);
// Reads a number with an optional unit at `pos`.
std::optional<SvgLength> read_length_at(std::string_view s, size_t& pos);
// The next item of a length list (dash arrays): white space before it skipped, then the length,
// then white space (tab, line feed, carriage return, space) and at most one comma after it.
std::optional<SvgLength> read_list_length_at(std::string_view s, size_t& pos);
// Skips white space, then at most one comma and the white space after it.
void skip_comma_space(std::string_view s, size_t& pos);

// Whole-text readers (white space around the value allowed).
std::optional<double> read_number(std::string_view s);
std::optional<SvgLength> read_length_text(std::string_view s);
std::optional<SvgColor> read_color(std::string_view s);
std::optional<SvgPaintValue> read_paint(std::string_view s);
std::optional<std::string> read_local_reference(std::string_view s);       // "#id"
std::optional<std::string> read_functional_reference(std::string_view s);  // "url(#id)"
std::optional<SvgMatrix> read_transform(std::string_view s);
std::optional<SvgViewBox> read_view_box(std::string_view s);
std::optional<SvgAspectRatio> read_aspect_ratio(std::string_view s);
// The three words fill, stroke, markers in paint order.
std::optional<std::array<uint8_t, 3>> read_paint_order(std::string_view s);
// Reads the next "x,y" pair of a points list at `pos` (white space before it skipped).
std::optional<std::pair<double, double>> read_point_at(std::string_view s, size_t& pos);

bool ascii_iequal(std::string_view a, std::string_view b);
bool ascii_icontains(std::string_view haystack, std::string_view needle);

}  // namespace qp::svg
