// Tables in the scene: columns fitted to the frame's width, rows that grow with their text,
// merged cells, fills and borders from the table style under the cells' own, and one text box
// per cell, all nested in one table primitive.
#pragma once

#include <span>

#include "deck/front/deck.h"
#include "model/table.h"
#include "render/scene_builder.h"
#include "render/scene_node.h"

namespace qp::render {

// Appends the table primitive of `table` in the frame `node`. Slide frames pass their cell
// stories, which take the place of the cells' own text in cell order (merged cells included).
// Fails with the shape budget or a cell's text layout error.
SceneStatus scene_push_table(SceneBuilder& scene, const SceneNodeBox& node, const model::Table& table,
                             const deck::StoryList& stories);

}  // namespace qp::render
