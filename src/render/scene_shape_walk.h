// The shape tree walks: master and layout shapes (model nodes, drawn from their own properties)
// and slide shapes (snapshot records, resolved against their source node and the matching
// layout and master placeholders). Both count every visited node against the slide's shape
// budget, descend into groups depth first in document order with an explicit stack, emit
// nothing for a group itself, and stop at the first error.
#pragma once

#include <string>

#include "deck/front/deck.h"
#include "model/shape_tree.h"
#include "render/scene_builder.h"

namespace qp::render {

// EMU to pixels for one level of a shape tree. Group rotation and flips are not carried.
struct ScenePlacement {
  float tx = 0, ty = 0;
  float sx = kRootScale, sy = kRootScale;

  static constexpr float kRootScale = static_cast<float>(1.0 / 9525.0);
};

SceneStatus scene_walk_model_shape(SceneBuilder& scene, const model::ShapeNode& node, std::string key,
                                   ScenePlacement placement = {});

SceneStatus scene_walk_snapshot_shape(SceneBuilder& scene, const deck::ShapeSnapshot& record,
                                      ScenePlacement placement = {});

}  // namespace qp::render
