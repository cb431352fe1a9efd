// Scene paragraphs: the light copy of a text body's paragraphs that text layout works from,
// with slide-number fields filled in and run colours already resolved to colour texts
// (hyperlinks carrying their theme colour and underline).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/text.h"
#include "model/theme.h"

namespace qp::text {

struct SceneRunStyle {
  std::optional<double> font_size_pt;
  std::optional<double> spacing_pt;
  std::optional<double> baseline_pct;
  std::optional<std::string> color;  // "#RRGGBB"
  std::optional<std::string> font_family;
  std::optional<std::string> underline;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<model::TextCaps> caps;
};

struct SceneRun {
  SceneRunStyle style;
  std::string text;
};

struct SceneParagraph {
  std::vector<SceneRun> runs;
  std::optional<std::string> alignment;  // the paragraph's own, not inherited
  std::optional<model::Bullet> bullet;
  int32_t level = 0;
};

// A run's character properties with colours resolved through the slide's theme.
SceneRunStyle scene_run_style(const model::RunProperties& properties, const model::Theme* theme);

// The scene paragraphs of a body's paragraphs on slide `slide_number`.
std::vector<SceneParagraph> layout_resolve_runs(std::span<const model::TextParagraph> paragraphs,
                                                int64_t slide_number, const model::Theme* theme);

}  // namespace qp::text
