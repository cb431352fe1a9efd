/*
 * Rewrites the pixels in place, one effect after another, so each effect sees the result of those
 * before it and the list order matters. Amounts are brought into range before use, and computed
 * channel values go back to bytes through clamp_round.
 */
#include "raster/color_effects.h"

#include <algorithm>
#include <cmath>

#include "raster/color.h"

namespace qp::raster {

namespace {

// Halves away from zero, then 0..255, then the integer part.
uint8_t clamp_round(double v) {
  const double r = std::round(v);
  // Written as a negated comparison so that NaN also gives 0 instead of reaching the cast.
  if (!(r > 0)) return 0;
  if (r > 255) return 255;
  return static_cast<uint8_t>(r);
}

// The weights add up to 1, so the result stays on the 0..255 scale of the channels.
double luminance(const uint8_t* px) { return (0.587 * px[1] + 0.299 * px[0]) + 0.114 * px[2]; }

double unit(float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); }

}  // namespace

std::optional<std::array<uint8_t, 4>> parse_effect_color(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  return hex_rgba_bytes(text);
}

void picture_apply_color_effects(std::span<uint8_t> rgba, const std::vector<render::PictureEffect>& effects) {
  using E = render::PictureEffect;
  const size_t count = rgba.size() / 4;
  uint8_t* const base = rgba.data();
  for (const auto& effect : effects) {
    if (const auto* e = std::get_if<E::BiLevel>(&effect.value)) {
      const double t = unit(e->threshold) * 255.0;
      for (size_t i = 0; i < count; ++i) {
        uint8_t* px = base + i * 4;
        // Equality counts as white: threshold 0 turns every pixel white, and 0.5 splits between
        // grey 127 and 128.
        const uint8_t v = luminance(px) >= t ? 255 : 0;
        px[0] = px[1] = px[2] = v;
      }
    } else if (std::holds_alternative<E::Grayscale>(effect.value)) {
      for (size_t i = 0; i < count; ++i) {
        uint8_t* px = base + i * 4;
        px[0] = px[1] = px[2] = clamp_round(luminance(px));
      }
    } else if (const auto* e = std::get_if<E::Alpha>(&effect.value)) {
      const double a = unit(e->amount);
      for (size_t i = 0; i < count; ++i) base[i * 4 + 3] = clamp_round(base[i * 4 + 3] * a);
    } else if (const auto* e = std::get_if<E::Luminance>(&effect.value)) {
      const double b = std::clamp(static_cast<double>(e->brightness), -1.0, 1.0);
      const double c = std::clamp(static_cast<double>(e->contrast), -1.0, 1.0);
      // Slope of the contrast line. Both forms give 1 at c = 0; c = -1 gives 1/128 and c = 1 gives
      // 128, so the divisor never falls below 1.
      const double f = c < 0 ? (128 + 127 * c) / 128 : 128 / (128 - 127 * c);
      // Without brightness the offset keeps 128 fixed whatever the slope. With b = 0.5 and c = 0
      // it is 127.5, so 100 becomes 228.
      const double o = 128 - 128 * f + 255 * b * (f + 1) / 2;
      // Each channel depends on its own value alone, so 256 results serve the whole picture.
      uint8_t table[256];
      for (int i = 0; i < 256; ++i) table[i] = clamp_round(i * f + o);
      for (size_t i = 0; i < count; ++i) {
        uint8_t* px = base + i * 4;
        px[0] = table[px[0]], px[1] = table[px[1]], px[2] = table[px[2]];
      }
    } else if (const auto* e = std::get_if<E::Duotone>(&effect.value)) {
      const auto s = parse_effect_color(e->shadow), h = parse_effect_color(e->highlight);
      if (!s || !h) continue;
      for (size_t i = 0; i < count; ++i) {
        uint8_t* px = base + i * 4;
        // Taken before the channels are overwritten. Black (t = 0) becomes the shadow colour and
        // white (t = 1) the highlight.
        const double t = luminance(px) / 255.0;
        for (int k = 0; k < 3; ++k) px[k] = clamp_round(t * (*h)[k] + (1 - t) * (*s)[k]);
        // The blended alpha scales the pixel's own alpha, so transparent pixels stay transparent.
        px[3] = clamp_round(px[3] * (t * (*h)[3] + (1 - t) * (*s)[3]) / 255.0);
      }
    } else if (const auto* e = std::get_if<E::ColorChange>(&effect.value)) {
      const auto from = parse_effect_color(e->from), to = parse_effect_color(e->to);
      if (!from || !to) continue;
      for (size_t i = 0; i < count; ++i) {
        uint8_t* px = base + i * 4;
        if (px[0] != (*from)[0] || px[1] != (*from)[1] || px[2] != (*from)[2]) continue;
        // With useAlpha the alpha must match too and is replaced; otherwise pixels of any alpha
        // match and keep theirs.
        if (e->useAlpha) {
          if (px[3] != (*from)[3]) continue;
          px[3] = (*to)[3];
        }
        px[0] = (*to)[0], px[1] = (*to)[1], px[2] = (*to)[2];
      }
    }
  }
}

}  // namespace qp::raster
