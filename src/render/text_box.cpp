#include "render/text_box.h"

namespace qp::render {

SceneStatus scene_push_text_box(SceneBuilder& scene, const TextBoxRequest& request) {
  PlaceholderPrimitive p;
  p.box = request.node.primitive_box();
  p.name = request.node.name;
  p.label = "text";
  scene.primitives.push_back(DisplayPrimitive{std::move(p)});
  return Unit{};
}

}  // namespace qp::render
