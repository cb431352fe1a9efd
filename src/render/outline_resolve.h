// The last step of a shape primitive before it joins the scene: a round line join for the
// curved presets whose outline names none, and, for the guide presets, one
// primitive per sub-path with that sub-path's fill treatment (normal, none, darkened,
// lightened) and stroke flag; the first of them carries the shadow cast by all sub-paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/guide_presets.h"
#include "render/display_list.h"

namespace qp::render {

struct ResolvedOutlineEntry {
  DisplayPrimitive primitive;
  bool pictureFillApplies = true;  // the shape's picture fill is drawn in this primitive
};

// Never empty.
std::vector<ResolvedOutlineEntry> shape_resolve_geometry_outline(DisplayPrimitive primitive);

// Darkens (0.8·c) or lightens (0.8·c + 51) the red, green and blue of "#RRGGBB" or "#RRGGBBAA",
// writing them as lower-case digits and keeping the alpha pair as it was; any other text is left
// unchanged.
void shade_color_text(geometry::PresetPathFill mode, std::string& color);

// The byte written by hexadecimal characters 2i and 2i + 1 of `hex`.
std::optional<uint8_t> parse_hex_pair(std::string_view hex, size_t i);

// Preset path commands as display-list path commands.
DisplayPath display_path_from_preset(const geometry::PresetGeometryPath& path);

}  // namespace qp::render
