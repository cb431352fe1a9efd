/*
 * Turns a theme style reference into a fill the caller can own. The reference colour is first
 * resolved against the theme, then the chosen format scheme entry is copied and its phClr colours,
 * flat or in gradient stops, take that colour. The last function fills gaps in chart text
 * properties and stands apart from the rest.
 */
#include "style/fill_reference.h"

#include "style/color_resolve.h"

namespace qp::style {

std::optional<model::ColorValue> color_props_merge(const model::ColorValue* style_color,
                                                   const model::ColorValue* reference_color) {
  if (!style_color) return std::nullopt;
  model::ColorValue out = *style_color;
  // Without a reference colour, phClr stays in the result for a later step to deal with.
  if (style_color->themeColor == "phClr" && reference_color) {
    out.rgb = reference_color->rgb;
    out.themeColor.reset();
    out.alpha = style_color->alpha ? style_color->alpha : reference_color->alpha;
    out.auto_.reset();
  }
  return out;
}

model::ShapeFill shape_fill_reference_resolve(const model::ThemeFormatScheme& scheme,
                                              const model::StyleReference& reference,
                                              const model::Theme* theme) {
  model::ShapeFill fill;
  if (reference.index == 0 || reference.index == 1000) {
    fill.type = model::FillType::None;
    return fill;
  }
  const model::ColorValue* ref_in = reference.color ? &*reference.color : nullptr;
  std::optional<model::ColorValue> ref_color = color_value_resolve_rgba(ref_in, theme);
  const model::ColorValue* ref = ref_color ? &*ref_color : nullptr;

  const std::optional<model::ShapeFill>* entry = nullptr;
  if (reference.index < 1000) {
    // Index 0 has already returned, so the subtraction can't wrap; index 3 reads fills[2].
    if (reference.index - 1 < scheme.fills.size()) entry = &scheme.fills[reference.index - 1];
  } else if (reference.index - 1001 < scheme.backgroundFills.size()) {
    entry = &scheme.backgroundFills[reference.index - 1001];
  }

  if (entry && entry->has_value()) {
    fill = **entry;
    // An entry without a flat colour keeps none: the merge of null is absent, so a gradient entry
    // doesn't gain the reference colour beside its stops.
    fill.color = color_props_merge(fill.color ? &*fill.color : nullptr, ref);
    if (fill.gradient) {
      for (model::GradientStop& stop : fill.gradient->stops)
        stop.color = color_props_merge(stop.color ? &*stop.color : nullptr, ref);
    }
    return fill;
  }
  fill.type = model::FillType::Solid;
  // The colour may be absent here, which leaves a solid fill without a colour.
  fill.color = std::move(ref_color);
  return fill;
}

model::ChartTextProperties chart_props_fill_unset(model::ChartTextProperties own,
                                                  const model::ChartTextProperties& fallback) {
  if (!own.font) own.font = fallback.font;
  if (!own.bold) own.bold = fallback.bold;
  if (!own.italic) own.italic = fallback.italic;
  if (!own.sizePt) own.sizePt = fallback.sizePt;
  if (!own.spacingPt) own.spacingPt = fallback.spacingPt;
  if (!own.color) own.color = fallback.color;
  return own;
}

}  // namespace qp::style
