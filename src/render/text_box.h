// The hand-off of a node's text to the text layout: which text, which inherited bodies, which
// identifiers and which box. The walk calls scene_push_text_box after the node's own
// primitives, so the text box is drawn above them.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "deck/snapshot.h"
#include "model/shape_common.h"
#include "model/style.h"
#include "model/text.h"
#include "render/scene_builder.h"
#include "render/scene_node.h"

namespace qp::render {

struct TextBoxRequest {
  SceneNodeBox node;
  std::string storyId;  // "inherited:{key}" for model text, else the story's id
  // Exactly one text source: a model node's own body, or a snapshot record's first story.
  const model::TextBody* body = nullptr;
  const deck::StorySnapshot* story = nullptr;
  TextInset inset;  // the preset's text rectangle
  // Bodies for inherited text properties, nearest first (own, layout, master placeholder).
  std::array<const model::TextBody*, 3> bodyChain{};
  const model::Placeholder* placeholder = nullptr;
  const model::ShapeStyle* style = nullptr;
};

// Lays the text out into the scene. Until slide text is laid out, the text box stands as a
// placeholder primitive labelled "text" over the node's box.
SceneStatus scene_push_text_box(SceneBuilder& scene, const TextBoxRequest& request);

}  // namespace qp::render
