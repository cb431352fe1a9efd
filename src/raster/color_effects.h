// Colour effects of pictures, applied to the decoded straight RGBA pixels before they are
// premultiplied and drawn: bi-level, grayscale, alpha, luminance, duotone and colour change,
// in list order, each one pass over every whole pixel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "render/display_list.h"

namespace qp::raster {

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" (the "#" optional, digits of either case) as R, G,
// B, A bytes; none for anything else.
std::optional<std::array<uint8_t, 4>> parse_effect_color(std::string_view text);

// Applies `effects` to the whole pixels of `rgba` (trailing bytes past the last whole pixel are
// left alone). An effect whose colour text cannot be read is skipped; the others still apply.
void picture_apply_color_effects(std::span<uint8_t> rgba, const std::vector<render::PictureEffect>& effects);

}  // namespace qp::raster
