// Colour resolution: a ColorValue as written becomes "#RRGGBB" through the theme's colour map
// and colour scheme (or the built-in scheme), then shade, tint and the HSL adjustments.
//
// Every stage that needs a concrete colour (store, writer, layout, scene, charts) resolves here,
// so one ColorValue gives the same RGB everywhere. Rounding is to nearest with halves away from
// zero throughout; shade is applied before tint; saturation, then luminance modulation, then
// luminance offset, whatever the order in the XML.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/color.h"
#include "model/theme.h"

namespace qp::style {

// The colour-map value for `name`, with "tx1", "tx2", "bg1", "bg2" looked up under their long
// names; the name as given when the map has no entry.
std::string_view theme_color_map_lookup(const model::ColorMap& map, std::string_view name);

// "#" and six upper-case hexadecimal digits, or none when there is no colour (no value, an empty
// or malformed rgb, an empty scheme slot, neither rgb nor themeColor). Unknown scheme names
// resolve to #000000. `alpha` and `auto_` play no part.
std::optional<std::string> color_value_resolve(const model::ColorValue* color,
                                               const model::Theme* theme);

// The resolved colour followed by the opacity byte: alpha when finite and below 1, else opaque.
std::optional<std::string> color_value_resolve_hex_with_opacity(const model::ColorValue* color,
                                                                const model::Theme* theme);

// A new value holding only `rgb` (six upper-case digits) and the input's `alpha`.
std::optional<model::ColorValue> color_value_resolve_rgba(const model::ColorValue* color,
                                                         const model::Theme* theme);

// Six digits for a scheme colour name, never none: the theme's slot text (even when empty),
// else the built-in scheme's slot for the name as given, else "000000".
std::string theme_scheme_color_hex(const model::Theme& theme, std::string_view name);

// A tint or shade text read as one hexadecimal byte over 255 (an optional "+", either letter
// case, leading zeros allowed); none for anything else or a value above 255.
std::optional<double> theme_hex_byte_fraction(std::string_view text);

}  // namespace qp::style
