// Text boxes: a node's (or table cell's) text laid out inside its box and appended to the
// display list as a "textBox" primitive. Body settings (insets, vertical text, autofit scale,
// wrapping, anchoring, overflow) come from the first of the own, layout and master bodies that
// sets each one; the paragraphs go through text body layout and paragraph layout, and the lines
// are anchored in the content box.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deck/front/deck.h"
#include "model/shape_common.h"
#include "model/style.h"
#include "model/text.h"
#include "render/scene_builder.h"
#include "render/scene_node.h"
#include "text/layout_types.h"
#include "text/scene_runs.h"
#include "text/text_body_layout.h"

namespace qp::render {

// The most text lines one slide may lay out, over all its text boxes.
inline constexpr uint64_t kMaxSlideTextLines = 100000;

struct TextBoxRequest {
  SceneNodeBox node;
  std::string storyId;  // "inherited:{key}" for model text, else the story's id
  // The text: a model node's own body, a snapshot record's first story, or paragraphs that the
  // caller resolved already (table cells). The first present one is used.
  const model::TextBody* body = nullptr;
  const deck::StorySnapshot* story = nullptr;
  std::optional<std::vector<text::SceneParagraph>> paragraphs;
  TextInset inset;  // the preset's text rectangle
  // Bodies for inherited text properties, nearest first (own, layout, master placeholder).
  std::array<const model::TextBody*, 3> bodyChain{};
  const model::Placeholder* placeholder = nullptr;
  const model::ShapeStyle* style = nullptr;
  // Table cells: the cell format's bold, italic and colour as default run formatting.
  const model::RunProperties* textDefaults = nullptr;
};

struct TextBoxLayout {
  std::string storyId;
  std::vector<text::LaidOutLine> lines;  // anchored
  float rotationDeg = 0;
  bool flipH = false;
  bool flipV = false;
  float x = 0, y = 0, w = 0, h = 0;
  bool overflow = false;
};

// 0 horizontal; 1 "vert" and "eaVert"; 2 "vert270"; 3 "mongolianVert"; 4 stacked word-art.
uint8_t text_vertical_kind(const std::optional<std::string>& vertical);

// The scene paragraphs of a snapshot story, taken over as the story holds them.
std::vector<text::SceneParagraph> story_scene_paragraphs(const deck::StorySnapshot& story);

// Lays the text out, appends its text-box primitive and counts its lines against the slide's
// budget ("more than 100000 text lines").
SceneResult<TextBoxLayout> layout_text_box(SceneBuilder& scene, TextBoxRequest request);

// The walk's entry: lays the node's text out and keeps only the primitive.
SceneStatus scene_push_text_box(SceneBuilder& scene, const TextBoxRequest& request);

// The inputs of paragraph-property resolution for a chain of bodies (own, layout, master).
text::TextBodySources scene_text_sources(const SceneBuilder& scene, const std::array<const model::TextBody*, 3>& chain,
                                         const model::Placeholder* placeholder, const model::ShapeStyle* style);

// A laid-out line of text layout as a display-list line.
DisplayTextLine display_text_line(const text::LaidOutLine& line);

// The conversion of a text layout failure into the scene's error.
SceneError scene_error_from_layout(const text::LayoutError& e);

}  // namespace qp::render
