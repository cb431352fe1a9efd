// The effective formatting of one paragraph, composed from its chain of sources: the master's text
// styles chosen by placeholder kind, the presentation defaults (shapes that are not placeholders
// only), the imposed text colour, then the master placeholder's, the layout placeholder's and the
// shape's own body (default list style, list-style level, matching paragraph). Later sources win
// field by field. Text layout and the structured export both resolve through here, so rendered
// and exported text agree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "model/color.h"
#include "model/shape_common.h"
#include "model/text.h"

namespace qp::style {

// Built by the caller for one shape's text body; every member is borrowed.
struct TextStyleContext {
  std::span<const model::ParagraphProperties> default_levels;  // presentation defaultTextStyle
  const model::TextBody* own_body = nullptr;
  const model::TextBody* layout_body = nullptr;  // matching layout placeholder's body
  const model::TextBody* master_body = nullptr;  // matching master placeholder's body
  const model::TextStyleSet* master_styles = nullptr;
  const model::ParagraphProperties* default_paragraph = nullptr;  // presentation defaultTextParagraph
  const model::Placeholder* placeholder = nullptr;  // none for ordinary shapes
  const model::ColorValue* text_color = nullptr;    // imposed on the result's default run
};

// Overlays `source` onto `target`: each field the source states replaces the target's whole value;
// `level` never changes; the default runs merge field by field, never taking the source's
// hyperlink or effects.
void paragraph_properties_merge(model::ParagraphProperties& target,
                                const model::ParagraphProperties& source);

// The effective properties of paragraph `paragraph_index` at `level`. `override_bullet` is a bullet
// stored for the paragraph outside the XML (only an auto-number takes effect). Never fails.
model::ParagraphProperties text_style_for_placeholder_level(const TextStyleContext& context,
                                                            size_t paragraph_index, uint32_t level,
                                                            const model::Bullet* override_bullet);

}  // namespace qp::style
