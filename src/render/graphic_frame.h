// Graphic frames in the scene: tables, charts, diagrams and embedded content. A frame whose
// content is unknown draws its fallback picture; content that is not drawn yet stands as a
// placeholder primitive labelled with its kind.
#pragma once

#include <span>

#include "deck/front/deck.h"
#include "model/shape_tree.h"
#include "render/scene_builder.h"
#include "render/scene_node.h"

namespace qp::render {

struct GraphicFrameRequest {
  SceneNodeBox node;
  const model::GraphicFrameData* data = nullptr;  // none when the record carries no payload
  deck::StoryList stories;   // the cell stories of a snapshot table (shared)
};

SceneStatus scene_push_graphic_frame(SceneBuilder& scene, const GraphicFrameRequest& request);

}  // namespace qp::render
