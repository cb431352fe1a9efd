#include "render/graphic_frame.h"

#include "render/picture.h"
#include "render/shape_style.h"
#include "render/table_layout.h"

namespace qp::render {

SceneStatus scene_push_graphic_frame(SceneBuilder& scene, const GraphicFrameRequest& request) {
  static constexpr const char* kLabels[] = {"table", "chart", "diagram", "object"};
  const size_t kind = request.data ? request.data->value.index() : 3;
  if (request.data) {
    if (const auto* table = std::get_if<model::Table>(&request.data->value)) {
      return scene_push_table(scene, request.node, *table, request.stories);
    }
    const auto* unknown = std::get_if<model::GraphicFrameData::Unknown>(&request.data->value);
    if (unknown && unknown->picture) {
      const model::Picture& pic = *unknown->picture;
      PictureRequest p;
      p.node = request.node;
      p.mediaPath = pic.mediaPartPath;
      p.effects = pic.effects;
      p.crop = pic.crop;
      p.geometry = scene_picture_geometry(&pic, request.node.w, request.node.h);
      if (pic.outline) p.stroke = scene_stroke_from_outline(scene_outline_from_own(*pic.outline), scene.theme);
      scene_push_picture(scene, p);
      return Unit{};
    }
  }
  PlaceholderPrimitive p;
  p.box = request.node.primitive_box();
  p.name = request.node.name;
  p.label = kLabels[kind];
  scene.primitives.push_back(DisplayPrimitive{std::move(p)});
  return Unit{};
}

}  // namespace qp::render
