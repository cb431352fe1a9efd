// Text body layout: the scene paragraphs of one text body become the `LayoutBody` that
// paragraph layout consumes. It checks the body's size limits, resolves each paragraph's
// properties through the placeholder and master chain, each run's style to a matched face,
// applies capitals, splits right-to-left paragraphs by direction, numbers the text in UTF-16
// units and prepares bullets, tab stops, margins, alignment and spacing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/text.h"
#include "model/theme.h"
#include "style/text_style.h"
#include "text/layout_types.h"
#include "text/scene_runs.h"

namespace qp::text {

inline constexpr uint64_t kMaxBodyTextBytes = 4194304;
inline constexpr uint64_t kMaxBodyParagraphs = 20000;
inline constexpr uint64_t kMaxBodyRuns = 100000;

// The bodies a shape's text inherits from (own, layout placeholder, master placeholder) with
// the other inputs of paragraph-property resolution; everything is borrowed.
using TextBodySources = style::TextStyleContext;

// `run_defaults` (table cells: the cell format's bold, italic and colour) replace what the
// inherited default run properties say about those three.
Result<LayoutBody, LayoutError> layout_text_body(const FontStore& store, const model::Theme* theme,
                                                 std::vector<SceneParagraph> paragraphs,
                                                 const TextBodySources& sources, FontSubstitutionLog& log,
                                                 const model::RunProperties* run_defaults = nullptr);

// A run's style over the paragraph's default run properties, with its face matched.
Result<RunStyle, LayoutError> resolve_run_style(const FontStore& store, const model::Theme* theme,
                                                const SceneRunStyle& style,
                                                const std::optional<model::RunProperties>& defaults,
                                                FontSubstitutionLog& log);

// 0 wingdings, 1 wingdings 2, 2 wingdings 3, 3 webdings; none for any other font name.
std::optional<uint8_t> symbol_font_class(std::string_view name);

// The text with every symbol-font code (U+0021..U+00FF, U+F021..U+F0FF) replaced by the
// Unicode shape it stands for in that font, or by a bullet when the table has none.
std::string symbol_bullet_text(std::string_view text, uint8_t font_class);

// Full upper-casing; Turkish and Azeri tags map i to İ.
std::string uppercase_for_language(std::string_view text, const std::optional<std::string>& language);

}  // namespace qp::text
