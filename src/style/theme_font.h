// Theme font references: "+mj-lt", "+mn-ea", "majorEastAsia" and the like become a typeface of
// the theme's major or minor font (or the built-in fallback).
#pragma once

#include <string>
#include <string_view>

#include "model/theme.h"

namespace qp::style {

// The typeface of `font` for a script key: "latin" (fallback when empty), "ea" and "cs" (as they
// are, possibly empty), any other key from the script map, else latin, else the fallback.
// Without a font, the fallback.
std::string theme_font_for_script(const model::ThemeFont* font, std::string_view script_key,
                                  std::string_view fallback);

// The theme's major font (fallback "Calibri Light") or minor font (fallback "Calibri").
std::string theme_major_font_for_script(const model::Theme* theme, std::string_view script_key);
std::string theme_minor_font_for_script(const model::Theme* theme, std::string_view script_key);

// Resolves a font reference. Strict form "mj-xx"/"mn-xx" (after any leading "+", any case) falls
// back to the latin typeface when the script's own is empty; the loose form ("majorEastAsia",
// anything else as a minor-font script word) does not. The empty reference gives "Calibri".
std::string theme_font_resolve_ref(const model::Theme* theme, std::string_view reference);

}  // namespace qp::style
