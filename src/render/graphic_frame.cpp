/*
 * Turns one graphic frame into display primitives by testing its payload kinds in turn: table,
 * chart, diagram, then the fallback picture of an unknown payload. A branch that can draw hands
 * the node to the painter for that kind and returns at once. The others fall through to a single
 * placeholder at the end, labelled when the kind was recognised and unlabelled when there is no
 * payload or no fallback picture.
 */
#include "render/graphic_frame.h"

#include "render/chart/chart_scene.h"
#include "render/picture.h"
#include "render/shape_style.h"
#include "render/scene_shape_walk.h"
#include "render/table_layout.h"
#include "style/shape_style.h"

namespace qp::render {

SceneStatus scene_push_graphic_frame(SceneBuilder& scene, const GraphicFrameRequest& request) {
  std::optional<std::string> label;
  if (request.data) {
    if (const auto* table = std::get_if<model::Table>(&request.data->value)) {
      return scene_push_table(scene, request.node, *table, request.stories);
    }
    if (const auto* chart = std::get_if<model::GraphicFrameData::ChartRef>(&request.data->value)) {
      // A chart payload is just a part path; when no part is found for it the frame falls through
      // to the placeholder.
      if (const model::ChartPart* part = scene_find_chart(scene, chart->partPath)) {
        return scene_push_chart(scene, request.node, *part);
      }
      label = "Chart";
    }
    if (const auto* diagram = std::get_if<model::GraphicFrameData::DiagramRef>(&request.data->value)) {
      const model::DiagramDrawing* drawing = nullptr;
      if (diagram->drawingPartPath && scene.package) {
        for (const model::DiagramDrawing& d : scene.package->diagramDrawings) {
          if (d.partPath == *diagram->drawingPartPath) {
            drawing = &d;
            break;
          }
        }
      }
      if (!drawing) {
        label = "Diagram";
      } else {
        // The drawing's shapes are placed relative to the frame's top-left corner.
        const SceneNodeBox& n = request.node;
        for (size_t i = 0; i < drawing->shapes.size(); ++i) {
          // The index makes each shape's key distinct within the frame: key "7" gives "7:0",
          // "7:1". A drawing with no shapes succeeds and pushes nothing, not even a placeholder.
          SceneStatus s = scene_walk_model_shape(scene, drawing->shapes[i], n.key + ":" + std::to_string(i),
                                                 ScenePlacement{n.x, n.y, n.sx, n.sy});
          // The first failing shape ends the walk, and shapes pushed before it are not taken back
          // here.
          if (!s) return s;
        }
        return Unit{};
      }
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
      if (pic.outline) p.stroke = scene_stroke_from_outline(style::outline_from_own(*pic.outline), scene.theme);
      scene_push_picture(scene, p);
      return Unit{};
    }
  }
  PlaceholderPrimitive p;
  p.box = request.node.primitive_box();
  p.name = request.node.name;
  p.label = std::move(label);
  scene.primitives.push_back(DisplayPrimitive{std::move(p)});
  return Unit{};
}

}  // namespace qp::render
