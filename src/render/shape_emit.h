// A shape's geometry and its emission into the scene: the preset outline (a rectangle with
// `geometryFallback` when the name draws nothing), one primitive per custom path, the outline
// resolution of curved and shaded presets, and picture fills turned into image primitives.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "geometry/preset_path.h"
#include "model/geometry.h"
#include "model/picture_fill.h"
#include "render/display_list.h"
#include "render/scene_builder.h"

namespace qp::render {

struct SceneGeometry {
  DisplayPath path;
  bool geometryFallback = false;
};

// The outline of a preset in box fractions; the rectangle with the fallback flag for a name
// that draws nothing.
SceneGeometry scene_geometry_path(std::string_view name, const geometry::AdjustValues& values, double ratio);

// Appends the shape's primitives; fails only on the shape budget, keeping what was appended.
SceneStatus scene_emit_shape(SceneBuilder& scene, ShapePrimitive shape,
                             std::span<const model::CustomGeometryPath> custom_paths,
                             const model::PictureFill* picture_fill);

// A shape primitive with a picture fill becomes an image primitive of the fill's media; any
// other primitive is returned as it is.
DisplayPrimitive scene_picture_fill_image(DisplayPrimitive primitive, const model::PictureFill* fill,
                                          std::optional<double> dpi);

}  // namespace qp::render
