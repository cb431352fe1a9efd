/*
 * Splits a preset shape into one primitive per sub-path, ready for the scene.
 * shape_resolve_geometry_outline evaluates the preset, turns the commands of each sub-path into a
 * display path and adapts a copy of the incoming primitive to it; shade_paint passes the copy's
 * colours through shade_color_text, which edits the text in place. A primitive that is no shape,
 * or whose preset yields no sub-paths, comes back as a single entry. The round join and the shadow
 * layers are settled before the copies are made, because the copies take them over.
 */
#include "render/outline_resolve.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/hex.h"

namespace qp::render {
namespace {

constexpr std::array<std::string_view, 16> kRoundJoinPresets = {
    "arc",         "donut",        "ellipse",     "ribbon2",         "triangle",      "leftBrace",
    "bentArrow",   "roundRect",    "homePlate",   "rightBrace",      "swooshArrow",   "cloudCallout",
    "foldedCorner", "circularArrow", "wedgeRectCallout", "wedgeRoundRectCallout"};

// Callers must keep norm and none away from here: shade_color_text darkens for any mode other than
// lightenLess.
void shade_paint(geometry::PresetPathFill mode, std::optional<DisplayPaint>& fill) {
  if (!fill) return;
  if (auto* solid = std::get_if<DisplayPaint::Solid>(&fill->value)) {
    shade_color_text(mode, solid->color);
  } else {
    for (DisplayGradientStop& stop : std::get<DisplayPaint::Gradient>(fill->value).stops) {
      shade_color_text(mode, stop.color);
    }
  }
}

}  // namespace

DisplayPath display_path_from_preset(const geometry::PresetGeometryPath& path) {
  using C = model::GeometryPathCommand;
  DisplayPath out;
  out.reserve(path.size());
  for (const geometry::PathCommand& c : path) {
    const auto& s = c.slots;
    switch (c.tag) {
      case geometry::PathTag::move: out.push_back(C{C::Move{s[0], s[1]}}); break;
      case geometry::PathTag::line: out.push_back(C{C::Line{s[0], s[1]}}); break;
      case geometry::PathTag::quadratic: out.push_back(C{C::Quad{s[0], s[1], s[2], s[3]}}); break;
      case geometry::PathTag::cubic: out.push_back(C{C::Cubic{s[0], s[1], s[2], s[3], s[4], s[5]}}); break;
      case geometry::PathTag::close: out.push_back(C{C::Close{}}); break;
    }
  }
  return out;
}

std::optional<uint8_t> parse_hex_pair(std::string_view hex, size_t i) {
  // The bound is on the second character, so an odd trailing digit is refused: with six
  // characters, i = 2 ends at index 5 and i = 3 gives none.
  if (2 * i + 1 >= hex.size()) return std::nullopt;
  const int hi = hex_digit_value(hex[2 * i]), lo = hex_digit_value(hex[2 * i + 1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<uint8_t>(hi * 16 + lo);
}

void shade_color_text(geometry::PresetPathFill mode, std::string& color) {
  if (color.empty() || color[0] != '#' || (color.size() != 7 && color.size() != 9)) return;
  if (std::any_of(color.begin() + 1, color.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return;
  }
  const std::string_view hex = std::string_view(color).substr(1);
  std::array<uint8_t, 3> channels{};
  for (size_t i = 0; i < 3; ++i) {
    std::optional<uint8_t> c = parse_hex_pair(hex, i);
    // Nothing has been written to color yet, so one bad digit leaves the whole text as it was.
    if (!c) return;
    // For #804020, the channels 128, 64 and 32 darken to 102.4, 51.2 and 25.6, which round to 102,
    // 51 and 26 and give #66331a. Lightening takes 128 to 153.4, written as 99.
    const double v = mode == geometry::PresetPathFill::lightenLess ? 0.8 * *c + 51 : 0.8 * *c;
    channels[i] = static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (uint8_t c : channels) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  // In the seven-character form index 7 equals the length, which append accepts and adds nothing.
  out.append(color, 7, std::string::npos);
  color = std::move(out);
}

std::vector<ResolvedOutlineEntry> shape_resolve_geometry_outline(DisplayPrimitive primitive) {
  std::vector<ResolvedOutlineEntry> out;
  ShapePrimitive* shape = primitive.shape();
  if (!shape) {
    out.push_back({std::move(primitive), true});
    return out;
  }
  // A join the shape already names wins. Setting it this early also covers the return without
  // sub-paths and the shadow layers, which take this stroke.
  if (shape->stroke && !shape->stroke->join &&
      std::find(kRoundJoinPresets.begin(), kRoundJoinPresets.end(), shape->geometry.text()) !=
          kRoundJoinPresets.end()) {
    shape->stroke->join = "round";
  }
  geometry::AdjustValues values;
  for (const auto& [name, value] : shape->adjustValues) values.emplace(name, static_cast<double>(value));
  const double ratio = static_cast<double>(shape->box.w) / static_cast<double>(shape->box.h);
  std::optional<std::vector<geometry::PresetSubPath>> subs =
      geometry::preset_geometry_eval(shape->geometry.text(), values, ratio);
  if (!subs || subs->empty()) {
    out.push_back({std::move(primitive), true});
    return out;
  }
  // Filled for two or more sub-paths; with one the list stays empty, and the first entry's shadow
  // receives that empty list.
  std::vector<ShadowLayer> layers;
  if (shape->shadow && subs->size() >= 2) {
    for (const geometry::PresetSubPath& sub : *subs) {
      ShadowLayer layer;
      layer.path = display_path_from_preset(sub.commands);
      if (sub.stroked && shape->stroke) layer.stroke = shape->stroke;
      layer.fill = sub.fill != geometry::PresetPathFill::none;
      layers.push_back(std::move(layer));
    }
  }
  out.reserve(subs->size());
  for (size_t i = 0; i < subs->size(); ++i) {
    const geometry::PresetSubPath& sub = (*subs)[i];
    // Taken from the unsplit primitive, so a fill or stroke dropped for one sub-path is still
    // there for the next.
    DisplayPrimitive copy = primitive;
    ShapePrimitive& s = *copy.shape();
    s.path = display_path_from_preset(sub.commands);
    s.geometryFallback = false;
    if (sub.fill == geometry::PresetPathFill::none) {
      s.fill.reset();
    } else if (sub.fill != geometry::PresetPathFill::norm) {
      shade_paint(sub.fill, s.fill);
    }
    if (!sub.stroked) s.stroke.reset();
    if (i > 0) {
      s.shadow.reset();
    } else if (s.shadow) {
      s.shadow->paths = layers;
    }
    out.push_back({std::move(copy), sub.fill != geometry::PresetPathFill::none});
  }
  return out;
}

}  // namespace qp::render
