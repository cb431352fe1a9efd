// The built-in colour scheme, fonts and theme that stand in wherever a slide, layout, master or
// chart has no theme of its own, and the lookup of a scheme slot by name.
//
// Naming: operations that belong to a model type are free functions named after the type
// (the colour scheme's slot lookup is theme_color_scheme_slot), since the model types stay
// plain data.
#pragma once

#include <optional>
#include <string_view>

#include "model/theme.h"

namespace qp::style {

// dk1 000000, lt1 FFFFFF, dk2 44546A, lt2 E7E6E6, accent1..6 4472C4 ED7D31 A5A5A5 FFC000
// 5B9BD5 70AD47, hlink 0563C1, folHlink 954F72.
model::ThemeColorScheme theme_color_scheme_default();

// Major "Calibri Light" and minor "Calibri"; empty ea, cs and script map.
model::ThemeFont theme_font_default_major();
model::ThemeFont theme_font_default_minor();

// "Office Theme" with the built-in scheme and fonts and an empty colour map.
model::Theme theme_default();

// The text of the slot that `name` names: the twelve slot names and the long aliases "text1",
// "background1", "text2", "background2" (exact, case-sensitive). Short forms ("tx1", "bg1") and
// "phClr" name no slot.
std::optional<std::string_view> theme_color_scheme_slot(const model::ThemeColorScheme& scheme,
                                                        std::string_view name);

// The same lookup in the built-in scheme, without building one.
std::optional<std::string_view> default_color_scheme_slot(std::string_view name);

}  // namespace qp::style
