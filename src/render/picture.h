// Pictures in the scene: a bitmap or SVG picture becomes one image primitive naming its media,
// crop and colour effects; an EMF or WMF picture is replayed into vector shape primitives (at
// most once per media part and slide, within the slide's metafile budgets), followed by the
// picture's outline.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "model/effects.h"
#include "model/picture_fill.h"
#include "model/shape_tree.h"
#include "render/display_list.h"
#include "render/scene_builder.h"
#include "render/scene_node.h"
#include "render/shape_emit.h"

namespace qp::render {

struct PictureRequest {
  SceneNodeBox node;
  std::optional<std::string> mediaPath;
  std::span<const model::BlipEffect> effects;
  std::optional<model::PictureCrop> crop;
  // Where the picture is stretched to in its box; a negative inset puts part of the picture
  // past the box, which the image road crops away.
  model::PictureCrop fillRect;
  std::optional<SceneGeometry> geometry;  // none for a rectangle
  std::optional<DisplayStroke> stroke;
  std::optional<DisplayShadow> shadow;
};

// The outline of a picture whose preset is not a plain rectangle; none for "rect", an empty
// name, a box without height or an empty path.
std::optional<SceneGeometry> scene_picture_geometry(const model::Picture* picture, float w, float h);

// Appends the picture's primitives; never fails.
void scene_push_picture(SceneBuilder& scene, const PictureRequest& request);

}  // namespace qp::render
