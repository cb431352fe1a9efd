/*
 * Resolves a colour in one pass: base_text finds the starting digits, color_value_resolve parses
 * them into three bytes, applies shade, tint and the HSL changes, and writes the hexadecimal text.
 * The opacity and rgba forms build on that result and add only the alpha. Bytes are rounded after
 * shade, again after tint and again after HSL, so changing the order or merging steps can shift
 * the result by a unit. Failure at the base colour gives none, while an unreadable shade or tint
 * is merely skipped.
 */
#include "style/color_resolve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/hex.h"
#include "style/default_theme.h"

namespace qp::style {

namespace {

// An unsigned hexadecimal number with an optional leading "+", at most `limit`.
std::optional<uint32_t> read_hex(std::string_view text, uint32_t limit) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    int d = hex_digit_value(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(d);
    // Checking after each digit also keeps v from overflowing: with the largest limit used here,
    // 0xFFFFFF, the next multiplication still fits in 32 bits.
    if (v > limit) return std::nullopt;
  }
  return v;
}

// The conversion drops the fraction, so callers that want the nearest byte round first.
int clamp_byte(double v) { return static_cast<int>(std::clamp(v, 0.0, 255.0)); }

// The base text of a colour before adjustments, or none.
std::optional<std::string_view> base_text(const model::ColorValue& color, const model::Theme* theme) {
  // A direct rgb takes precedence over the scheme name, and an empty one ends the search rather
  // than falling back to the theme.
  if (color.rgb) {
    if (color.rgb->empty()) return std::nullopt;
    return std::string_view(*color.rgb);
  }
  if (!color.themeColor) return std::nullopt;
  if (theme) {
    std::string_view mapped = theme_color_map_lookup(theme->colorMap, *color.themeColor);
    if (auto slot = theme_color_scheme_slot(theme->colorScheme, mapped)) {
      if (slot->empty()) return std::nullopt;
      return slot;
    }
  }
  // No theme, or the theme has no such slot: the built-in scheme, by the name as written.
  if (auto slot = default_color_scheme_slot(*color.themeColor)) return slot;
  return std::string_view("000000");
}

struct Rgb {
  int r, g, b;
};

// Converts the bytes to hue, saturation and lightness, adjusts the latter two and converts back.
// Pure red with a luminance modulation of 0.5 has its lightness cut from 0.5 to 0.25, so chroma is
// 0.5 and m is 0; red becomes 127.5, rounded to 128, giving 800000.
void apply_hsl(Rgb& c, const model::ColorValue& color) {
  // A negative or non-finite modulation is ignored, but zero takes part: it removes all saturation
  // or makes the colour black.
  auto takes_part = [](const std::optional<double>& v) {
    return v && std::isfinite(*v) && *v >= 0.0;
  };
  bool sat_mod = takes_part(color.saturationModulation);
  bool lum_mod = takes_part(color.luminanceModulation);
  bool lum_off = color.luminanceOffset && std::isfinite(*color.luminanceOffset) &&
                 *color.luminanceOffset != 0.0;
  if (!sat_mod && !lum_mod && !lum_off) return;

  double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  double mx = std::max({r, g, b});
  double mn = std::min({r, g, b});
  double l = (mx + mn) * 0.5;
  double d = mx - mn;
  double h = 0, s = 0;
  // Greys have no hue, and dividing by their zero spread would fail, so hue and saturation stay 0.
  // A saturation change thus leaves a grey as it is.
  if (d > 2.220446049250313e-16) {
    s = std::clamp(d / (1.0 - std::fabs(2.0 * l - 1.0)), 0.0, 1.0);
    double h6;
    if (r == mx) {
      // With red the largest and blue above green the quotient is negative, and adding 6 brings
      // the hue back into the range 0 to 6.
      h6 = std::fmod((g - b) / d, 6.0);
      if (h6 < 0) h6 += 6.0;
    } else if (g == mx) {
      h6 = (b - r) / d + 2.0;
    } else {
      h6 = (r - g) / d + 4.0;
    }
    h = h6 * 60.0;
  }

  if (sat_mod) s = std::clamp(s * *color.saturationModulation, 0.0, 1.0);
  if (lum_mod) l = std::clamp(l * *color.luminanceModulation, 0.0, 1.0);
  if (lum_off) l = std::clamp(l + *color.luminanceOffset, 0.0, 1.0);

  double chroma = (1.0 - std::fabs(2.0 * l - 1.0)) * s;
  double hh = std::fmod(h, 360.0);
  if (hh < 0) hh += 360.0;
  hh /= 60.0;
  double h2 = std::fmod(hh, 2.0);
  if (h2 < 0) h2 += 2.0;
  double x = chroma * (1.0 - std::fabs(h2 - 1.0));
  // Each sector spans 60 degrees of hue and decides which channel gets the full chroma, which gets
  // x and which gets nothing.
  int sector = clamp_byte(std::trunc(hh));
  double rr, gg, bb;
  switch (sector) {
    case 0: rr = chroma, gg = x, bb = 0; break;
    case 1: rr = x, gg = chroma, bb = 0; break;
    case 2: rr = 0, gg = chroma, bb = x; break;
    case 3: rr = 0, gg = x, bb = chroma; break;
    case 4: rr = x, gg = 0, bb = chroma; break;
    default: rr = chroma, gg = 0, bb = x; break;
  }
  // Adding m to all three channels moves them to the wanted lightness without changing their
  // spread.
  double m = l - chroma / 2.0;
  auto channel = [m](double v) {
    return clamp_byte(std::round(std::clamp(v + m, 0.0, 1.0) * 255.0));
  };
  c = {channel(rr), channel(gg), channel(bb)};
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

void append_byte(std::string& out, int v) {
  out.push_back(kUpperHex[(v >> 4) & 15]);
  out.push_back(kUpperHex[v & 15]);
}

}  // namespace

std::string_view theme_color_map_lookup(const model::ColorMap& map, std::string_view name) {
  // The short names are translated only for the search; without an entry the name comes back as it
  // was given. The result views the map or the caller's text, so it must not outlive them.
  std::string_view key = name;
  if (name == "tx1") key = "text1";
  else if (name == "tx2") key = "text2";
  else if (name == "bg1") key = "background1";
  else if (name == "bg2") key = "background2";
  for (const auto& [k, v] : map)
    if (k == key) return v;
  return name;
}

std::optional<double> theme_hex_byte_fraction(std::string_view text) {
  auto v = read_hex(text, 255);
  if (!v) return std::nullopt;
  return *v / 255.0;
}

std::optional<std::string> color_value_resolve(const model::ColorValue* color,
                                               const model::Theme* theme) {
  if (!color) return std::nullopt;
  auto base = base_text(*color, theme);
  if (!base) return std::nullopt;
  std::string_view digits = *base;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  // Short forms such as three digits, and eight digits with an opacity, are not accepted.
  if (digits.size() != 6) return std::nullopt;
  auto value = read_hex(digits, 0xFFFFFF);
  if (!value) return std::nullopt;
  Rgb c{static_cast<int>((*value >> 16) & 255), static_cast<int>((*value >> 8) & 255),
        static_cast<int>(*value & 255)};

  if (color->themeShade) {
    if (auto s = theme_hex_byte_fraction(*color->themeShade)) {
      // Shade scales towards black: "80" is 128/255, so a channel of 200 becomes 100.
      auto shade = [s](int v) { return clamp_byte(std::round(v * *s)); };
      c = {shade(c.r), shade(c.g), shade(c.b)};
    }
  }
  if (color->themeTint) {
    if (auto t = theme_hex_byte_fraction(*color->themeTint)) {
      // Tint mixes with white, the fraction being the share of the colour that stays. With "33",
      // or 0.2, 4472C4 becomes DAE3F3: its red of 68 gives 13.6 + 204, rounded to 218.
      auto tint = [t](int v) { return clamp_byte(std::round(v * *t + (1.0 - *t) * 255.0)); };
      c = {tint(c.r), tint(c.g), tint(c.b)};
    }
  }
  apply_hsl(c, *color);

  std::string out = "#";
  append_byte(out, c.r);
  append_byte(out, c.g);
  append_byte(out, c.b);
  return out;
}

std::optional<std::string> color_value_resolve_hex_with_opacity(const model::ColorValue* color,
                                                                const model::Theme* theme) {
  auto hex = color_value_resolve(color, theme);
  if (!hex) return std::nullopt;
  double a = 1.0;
  if (color->alpha && std::isfinite(*color->alpha) && *color->alpha < 1.0) a = *color->alpha;
  // Only negative values still need the clamp, and they become fully transparent. An alpha of 0.5
  // gives 127.5, rounded to 128 and written as "80".
  a = std::clamp(a, 0.0, 1.0);
  append_byte(*hex, clamp_byte(std::round(a * 255.0)));
  return hex;
}

std::optional<model::ColorValue> color_value_resolve_rgba(const model::ColorValue* color,
                                                         const model::Theme* theme) {
  auto hex = color_value_resolve(color, theme);
  if (!hex) return std::nullopt;
  std::string_view digits = *hex;
  while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  model::ColorValue out;
  out.rgb = std::string(digits);
  // Alpha is passed on as it stands, without the clamping of the opacity form.
  out.alpha = color->alpha;
  return out;
}

std::string theme_scheme_color_hex(const model::Theme& theme, std::string_view name) {
  std::string_view mapped = theme_color_map_lookup(theme.colorMap, name);
  // The slot text is returned as written, neither parsed nor adjusted.
  if (auto slot = theme_color_scheme_slot(theme.colorScheme, mapped)) return std::string(*slot);
  if (auto slot = default_color_scheme_slot(name)) return std::string(*slot);
  return "000000";
}

}  // namespace qp::style
