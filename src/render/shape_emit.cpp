/*
 * Turns one shape into the primitives a scene draws. scene_emit_shape splits the shape by custom
 * path or by resolved outline entry and hands each piece to append. That helper charges the shape
 * count, swaps in an image where the piece accepts the picture fill, and pushes the result onto
 * scene.primitives, so pieces keep their order there. The other two public functions do the
 * conversions: a preset name to a path, and a filled shape to an image.
 */
#include "render/shape_emit.h"

#include <cmath>

#include "geometry/preset_geometry.h"
#include "render/outline_resolve.h"

namespace qp::render {

SceneGeometry scene_geometry_path(std::string_view name, const geometry::AdjustValues& values, double ratio) {
  if (std::optional<geometry::PresetGeometryPath> path = geometry::preset_geometry_path(name, values, ratio)) {
    return SceneGeometry{display_path_from_preset(*path), false};
  }
  // The flag is set even when the rectangle itself yields nothing; the path is then empty.
  std::optional<geometry::PresetGeometryPath> rect = geometry::preset_geometry_path("rect", {}, ratio);
  return SceneGeometry{rect ? display_path_from_preset(*rect) : DisplayPath{}, true};
}

DisplayPrimitive scene_picture_fill_image(DisplayPrimitive primitive, const model::PictureFill* fill,
                                          std::optional<double> dpi) {
  const ShapePrimitive* shape = primitive.shape();
  if (!shape || !fill) return primitive;
  ImagePrimitive image;
  image.box = shape->box;
  image.name = shape->name;
  image.stroke = shape->stroke;
  image.shadow = shape->shadow;
  image.assetId = fill->mediaPartPath;
  image.crop = picture_effective_crop(*fill);
  if (fill->tile) image.tile = scene_tile(*fill->tile, dpi);
  // A plain rectangle leaves the image path unset; other geometries keep their own outline.
  if (shape->geometry.text() != "rect") image.path = shape->path;
  image.geometryFallback = shape->geometryFallback;
  return DisplayPrimitive{std::move(image)};
}

namespace {

SceneStatus append(SceneBuilder& scene, DisplayPrimitive primitive, bool picture_fill_applies,
                   const model::PictureFill* picture_fill, bool first) {
  // The first piece is not charged here, so a shape with three custom paths calls count_shape
  // twice.
  if (!first) {
    if (SceneStatus s = scene.count_shape(); !s) return s;
  }
  if (picture_fill_applies && picture_fill) {
    primitive = scene_picture_fill_image(std::move(primitive), picture_fill,
                                         scene_media_dpi(scene, picture_fill->mediaPartPath));
  }
  scene.primitives.push_back(std::move(primitive));
  return Unit{};
}

}  // namespace

SceneStatus scene_emit_shape(SceneBuilder& scene, ShapePrimitive shape,
                             std::span<const model::CustomGeometryPath> custom_paths,
                             const model::PictureFill* picture_fill) {
  if (!custom_paths.empty() && shape.geometry == model::GeometryKind::Custom) {
    for (size_t i = 0; i < custom_paths.size(); ++i) {
      const model::CustomGeometryPath& custom = custom_paths[i];
      ShapePrimitive copy = shape;
      copy.path = custom.commands;
      if (custom.noFill) copy.fill.reset();
      if (custom.noStroke) copy.stroke.reset();
      // A path that neither fills nor strokes loses its shadow too. Only the copy changes, so the
      // next path starts again from the full shape.
      if (!copy.fill && !copy.stroke) copy.shadow.reset();
      if (SceneStatus s = append(scene, DisplayPrimitive{std::move(copy)}, !custom.noFill, picture_fill, i == 0); !s) {
        return s;
      }
    }
    return Unit{};
  }
  std::vector<ResolvedOutlineEntry> entries = shape_resolve_geometry_outline(DisplayPrimitive{std::move(shape)});
  for (size_t i = 0; i < entries.size(); ++i) {
    // Only the primitive member is moved from, so reading pictureFillApplies in the same call does
    // not depend on argument order.
    if (SceneStatus s = append(scene, std::move(entries[i].primitive), entries[i].pictureFillApplies, picture_fill,
                               i == 0);
        !s) {
      return s;
    }
  }
  return Unit{};
}

}  // namespace qp::render
