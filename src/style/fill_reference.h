// Fills given by style references: a fillRef index selects an entry of the theme's format
// scheme, whose placeholder colour (phClr) takes the reference's colour. Also the field-by-field
// fallback of chart text properties.
#pragma once

#include <optional>

#include "model/chart_text.h"
#include "model/color.h"
#include "model/fill.h"
#include "model/style.h"
#include "model/theme.h"

namespace qp::style {

// Index 0 and 1000: no fill. 1..999: fills[index - 1]; 1001 and above: backgroundFills[index -
// 1001]; the entry's colours merged with the resolved reference colour. An index beyond the list
// or an absent entry gives a solid fill of the reference colour. Never fails.
model::ShapeFill shape_fill_reference_resolve(const model::ThemeFormatScheme& scheme,
                                              const model::StyleReference& reference,
                                              const model::Theme* theme);

// A style colour with phClr takes the reference colour's rgb (and its alpha when the style colour
// has none), keeping its own adjustments; any other style colour is copied unchanged.
std::optional<model::ColorValue> color_props_merge(const model::ColorValue* style_color,
                                                   const model::ColorValue* reference_color);

// Each field of `own` when set, else the fallback's.
model::ChartTextProperties chart_props_fill_unset(model::ChartTextProperties own,
                                                  const model::ChartTextProperties& fallback);

}  // namespace qp::style
