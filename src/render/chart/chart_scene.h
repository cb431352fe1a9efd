// Charts in the slide scene: a chart frame finds its parsed chart, lends the chart geometry a
// sink with a text measurer over the deck's fonts, and wraps the nodes it gets back in one chart
// primitive labelled "{title}, {kind}, {n} series, {m} categories".
#pragma once

#include <string>

#include "model/chart/chart_space.h"
#include "render/chart/chart_canvas.h"
#include "render/scene_builder.h"
#include "render/scene_node.h"

namespace qp::render {

// A text measurer over the deck's font store: one-line labels as text-box primitives.
class SceneChartMeasurer : public chart::ChartTextMeasurer {
 public:
  SceneChartMeasurer(const text::FontStore* fonts, const model::Theme* theme, std::string shape_id,
                     text::FontSubstitutionLog& log)
      : fonts_(fonts), theme_(theme), shapeId_(std::move(shape_id)), log_(log) {}
  SceneResult<TextBoxPrimitive> layout_text(const text::TextLabelRequest& request) override;

 private:
  const text::FontStore* fonts_;
  const model::Theme* theme_;
  std::string shapeId_;
  text::FontSubstitutionLog& log_;
};

// The text-box primitive of a laid-out label.
TextBoxPrimitive chart_label_primitive(const text::TextLabelLayout& label, const text::TextLabelRequest& request,
                                       const std::string& shape_id);

// "{title}, {kind}, {n} series, {m} categories" for a chart.
std::string chart_caption(const model::ChartSpace& chart);

// The chart part a frame's chart part path names under the slide's theme, or null.
const model::ChartPart* scene_find_chart(SceneBuilder& scene, const std::optional<std::string>& part_path);

// Appends the chart primitive of a chart frame; fails with the chart's first text-layout error.
SceneStatus scene_push_chart(SceneBuilder& scene, const SceneNodeBox& node, const model::ChartPart& part);

}  // namespace qp::render
