// Custom geometry: paths of moves, lines, quadratic and cubic curves and closes, with every
// coordinate a fraction of the path's own box (0 = left/top edge, 1 = right/bottom edge), and
// the geometry a shape names.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "model/named_kind.h"

namespace qp::model {

struct GeometryPathCommand {
  struct Move {
    double x = 0, y = 0;
    bool operator==(const Move&) const = default;
  };
  struct Line {
    double x = 0, y = 0;
    bool operator==(const Line&) const = default;
  };
  struct Quad {
    double cpx = 0, cpy = 0, x = 0, y = 0;
    bool operator==(const Quad&) const = default;
  };
  struct Cubic {
    double cp1x = 0, cp1y = 0, cp2x = 0, cp2y = 0, x = 0, y = 0;
    bool operator==(const Cubic&) const = default;
  };
  struct Close {
    bool operator==(const Close&) const = default;
  };
  using Variant = std::variant<Move, Line, Quad, Cubic, Close>;

  Variant value = Move{};

  bool operator==(const GeometryPathCommand&) const = default;
};

struct CustomGeometryPath {
  std::vector<GeometryPathCommand> commands;
  bool noFill = false;
  bool noStroke = false;

  bool operator==(const CustomGeometryPath&) const = default;
};

// The outline a shape takes: its custom paths, none for a group's record, or a preset outline
// whose name is the text ("rect", "ellipse", ..., as written: a name no preset has draws the
// fallback outline).
enum class GeometryKind : uint8_t { Custom, Group, Preset };

template <>
struct KindNames<GeometryKind> {
  static constexpr std::array<std::string_view, 2> names = {"custom", "group"};
  static constexpr GeometryKind other = GeometryKind::Preset;
};

using ShapeGeometry = NamedKind<GeometryKind>;

}  // namespace qp::model
