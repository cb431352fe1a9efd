/*
 * Checks how a colour value, with its theme and adjustments, becomes a hex string. Tables of
 * worked colours pin down the order of the steps, the fallbacks and the inputs that give no
 * colour; smaller tests cover opacity, scheme slots, the colour map and hex parsing. At the end, a
 * sweep over a grid of RGB values compares the luminance adjustments with a second HSL conversion
 * written out in this file.
 */
#include "style/color_resolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "style/default_theme.h"
#include "style/color_fixture.h"

namespace qp::style {
namespace {

using model::ColorValue;
using model::Theme;

using test::rgb;
using test::scheme;

// Takes the colour by value and returns the changed copy, so a table row can set adjustments
// inside one expression.
template <class F>
ColorValue with(ColorValue c, F f) {
  f(c);
  return c;
}

// With no theme given it passes null, and scheme names then resolve against the built-in colours.
std::optional<std::string> resolve(const ColorValue& c, const Theme* theme = nullptr) {
  return color_value_resolve(&c, theme);
}

TEST(ColorResolve, WorkedColours) {
  // Several rows depend on the order of steps. Black with modulation 0.65 and offset 0.35 gives 0
  // * 0.65 + 0.35, or 89 (59 in hex); adding first would give 58. White with shade and tint 80
  // goes to 128, then 128 * 128/255 + 127, or 191 (BF); tinting first would leave 128.
  struct Case {
    ColorValue color;
    const char* expected;
  } cases[] = {
      {rgb("4472c4"), "#4472C4"},
      {rgb("#FF0000"), "#FF0000"},
      {scheme("accent1"), "#4472C4"},
      {with(scheme("accent1"), [](auto& c) { c.luminanceModulation = 0.75; }), "#2F5597"},
      {with(scheme("accent1"), [](auto& c) { c.luminanceModulation = 0.6; c.luminanceOffset = 0.4; }),
       "#8FAADC"},
      {with(scheme("accent1"), [](auto& c) { c.luminanceModulation = 0.5; }), "#203864"},
      {with(scheme("accent1"), [](auto& c) { c.luminanceOffset = -0.25; }), "#213A68"},
      {with(rgb("FFFFFF"), [](auto& c) { c.luminanceModulation = 0.85; }), "#D9D9D9"},
      {with(rgb("000000"), [](auto& c) { c.luminanceModulation = 0.65; c.luminanceOffset = 0.35; }),
       "#595959"},
      {with(rgb("ED7D31"), [](auto& c) { c.saturationModulation = 0.5; }), "#BE8660"},
      {with(rgb("808080"), [](auto& c) { c.saturationModulation = 2; }), "#808080"},
      {with(rgb("FFFFFF"), [](auto& c) { c.themeShade = "80"; }), "#808080"},
      {with(rgb("000000"), [](auto& c) { c.themeTint = "80"; }), "#7F7F7F"},
      {with(rgb("4472C4"), [](auto& c) { c.themeTint = "BF"; }), "#7395D3"},
      // Shade first, then tint: FF shaded by 80 gives 80, then tinted to 191.
      {with(rgb("FFFFFF"), [](auto& c) { c.themeShade = "80"; c.themeTint = "80"; }), "#BFBFBF"},
      {scheme("phClr"), "#000000"},
      {scheme("notAColour"), "#000000"},
      {scheme("tx2"), "#000000"},  // short forms name no slot of the built-in scheme
      {scheme("text2"), "#44546A"},
      {with(scheme("accent2"), [](auto& c) { c.rgb = "112233"; }), "#112233"},  // rgb wins
      {rgb("+12345"), "#012345"},  // a "+" reads as a sign of the one hexadecimal number
      // Unreadable adjustments are skipped.
      {with(rgb("FFFFFF"), [](auto& c) { c.themeShade = "100"; c.themeTint = "-1"; }), "#FFFFFF"},
      {with(rgb("FFFFFF"), [](auto& c) { c.themeShade = "+0080"; }), "#808080"},
      {with(rgb("4472C4"), [](auto& c) { c.luminanceModulation = -0.5; }), "#4472C4"},
      {with(rgb("4472C4"), [](auto& c) { c.luminanceModulation = std::nan(""); }), "#4472C4"},
      {with(rgb("4472C4"), [](auto& c) { c.luminanceModulation = 0.0; }), "#000000"},
      {with(rgb("4472C4"), [](auto& c) { c.luminanceOffset = 2.0; }), "#FFFFFF"},
  };
  for (const auto& c : cases) {
    auto got = resolve(c.color);
    // Stops the test here, because the next line reads the value.
    ASSERT_TRUE(got.has_value()) << c.expected;
    EXPECT_EQ(*got, c.expected);
  }
}

TEST(ColorResolve, NoColour) {
  ColorValue none_set;
  // Wrong lengths, digits outside hexadecimal, a doubled "#" and a minus sign all give no colour,
  // and opacity alone is not a colour either. An unknown scheme name differs: it resolves to
  // black.
  ColorValue cases[] = {rgb("FFF"), rgb("GG0000"), rgb(""), rgb("#"), rgb("##FF0000"),
                        rgb("-12345"), rgb("FF00001"), none_set,
                        with(ColorValue{}, [](auto& c) { c.alpha = 0.5; })};
  for (const auto& c : cases) EXPECT_FALSE(resolve(c).has_value()) << c.rgb.value_or("<none>");
  EXPECT_FALSE(color_value_resolve(nullptr, nullptr).has_value());
}

TEST(ColorResolve, ThroughThemeAndColourMap) {
  Theme theme = theme_default();
  // Greys that differ from the built-in white lt1, so a result shows whether the given theme was
  // really read.
  theme.colorScheme.lt1 = "EEEEEE";
  theme.colorScheme.dk1 = "111111";
  Theme mapped = theme;
  mapped.colorMap = {{"background1", "dk1"}, {"text1", "lt1"}};
  Theme empty_accent = theme;
  // An empty slot gives no colour at all, unlike an unknown name, which falls back to black.
  empty_accent.colorScheme.accent2 = "";

  struct Case {
    const char* name;
    const Theme* theme;
    std::optional<std::string> expected;
  } cases[] = {
      {"background1", &theme, "#EEEEEE"},   // no map entry: the long alias names lt1
      {"background1", &mapped, "#111111"},  // the map sends it to dk1
      {"bg1", &theme, "#000000"},           // short form with an empty map names no slot
      {"bg1", &mapped, "#111111"},          // widened for the map lookup
      {"tx1", &mapped, "#EEEEEE"},
      {"lt1", &mapped, "#EEEEEE"},          // slot names pass the map unchanged
      {"accent2", &empty_accent, std::nullopt},
      {"accent2", nullptr, "#ED7D31"},
      {"phClr", &theme, "#000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(scheme(c.name), c.theme), c.expected) << c.name;
}

TEST(ColorResolve, HexWithOpacity) {
  // Opacity becomes a fourth byte: 0.5 * 255 is 127.5, rounded to 128, or 80 in hex. Values
  // outside 0 to 1 are clamped, and a missing or NaN opacity counts as opaque.
  struct Case {
    std::optional<double> alpha;
    const char* expected;
  } cases[] = {
      {0.5, "#4472C480"},
      {std::nullopt, "#4472C4FF"},
      {-0.2, "#4472C400"},
      {1.5, "#4472C4FF"},
      {std::numeric_limits<double>::infinity(), "#4472C4FF"},
      {std::nan(""), "#4472C4FF"},
      {0.0, "#4472C400"},
  };
  for (const auto& c : cases) {
    ColorValue v = rgb("4472c4");
    v.alpha = c.alpha;
    EXPECT_EQ(color_value_resolve_hex_with_opacity(&v, nullptr), c.expected);
  }
  ColorValue bad = rgb("xyz");
  EXPECT_FALSE(color_value_resolve_hex_with_opacity(&bad, nullptr).has_value());
}

TEST(ColorResolve, RgbaKeepsOnlyRgbAndAlpha) {
  ColorValue c = scheme("accent1");
  c.luminanceModulation = 0.75;
  // A tint of FF is the fraction 1 and leaves the colour as it is, so the result is still the
  // 2F5597 of accent1 at modulation 0.75.
  c.themeTint = "FF";
  c.alpha = 0.4;
  c.auto_ = true;
  ColorValue expected;
  // The adjustments are worked into the RGB value, written without "#", and the scheme name, tint
  // and auto flag are gone. Only the opacity is carried over.
  expected.rgb = "2F5597";
  expected.alpha = 0.4;
  EXPECT_EQ(color_value_resolve_rgba(&c, nullptr), expected);
  EXPECT_FALSE(color_value_resolve_rgba(nullptr, nullptr).has_value());
  ColorValue unresolvable = rgb("");
  EXPECT_FALSE(color_value_resolve_rgba(&unresolvable, nullptr).has_value());
}

TEST(ColorResolve, SchemeColorHex) {
  Theme theme = theme_default();
  theme.colorScheme.accent2 = "";
  theme.colorMap = {{"text1", "lt1"}};
  EXPECT_EQ(theme_scheme_color_hex(theme, "accent2"), "");  // empty slot kept
  // tx1 is widened to text1, which the map sends to lt1, white in the built-in theme.
  EXPECT_EQ(theme_scheme_color_hex(theme, "tx1"), "FFFFFF");
  EXPECT_EQ(theme_scheme_color_hex(theme, "accent1"), "4472C4");
  EXPECT_EQ(theme_scheme_color_hex(theme, "unknown"), "000000");
}

TEST(ColorResolve, ColourMapLookup) {
  // The second key is a short form on purpose: lookups widen the name they are given, so a short
  // key in the map is not found.
  model::ColorMap map = {{"background1", "lt1"}, {"tx1", "dk2"}};
  EXPECT_EQ(theme_color_map_lookup(map, "bg1"), "lt1");
  EXPECT_EQ(theme_color_map_lookup(map, "background1"), "lt1");
  EXPECT_EQ(theme_color_map_lookup(map, "tx1"), "tx1");  // looked up as text1, absent: as given
  EXPECT_EQ(theme_color_map_lookup(map, "accent1"), "accent1");
}

TEST(ColorResolve, HexByteFraction) {
  EXPECT_EQ(theme_hex_byte_fraction("FF"), 1.0);
  EXPECT_EQ(theme_hex_byte_fraction("ff"), 1.0);
  EXPECT_EQ(theme_hex_byte_fraction("+00ff"), 1.0);
  EXPECT_EQ(theme_hex_byte_fraction("0"), 0.0);
  // A plus sign and leading zeros are accepted, but not spaces or a minus sign, nor "100", which
  // is 256 and one too many for a byte.
  for (const char* bad : {"", "+", "-1", "100", "G0", " 80", "80 "})
    EXPECT_FALSE(theme_hex_byte_fraction(bad).has_value()) << bad;
}

// The HSL round trip of Python's colorsys module, re-expressed: an independent formulation of
// the same conversion (different hue arithmetic, different saturation formula).
double py_mod(double a, double b) {
  // fmod takes the sign of a, while Python's % takes the sign of b. For a = -0.25 and b = 1 it
  // gives -0.25, and adding b makes that 0.75. Hues need this, as they can come out below 0.
  double r = std::fmod(a, b);
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}
void colorsys_rgb_to_hls(double r, double g, double b, double& h, double& l, double& s) {
  double maxc = std::max({r, g, b}), minc = std::min({r, g, b});
  double sumc = maxc + minc, rangec = maxc - minc;
  l = sumc / 2.0;
  // A grey has no hue, and its zero range would be a divisor further down, so it returns early.
  if (minc == maxc) {
    h = 0, s = 0;
    return;
  }
  s = l <= 0.5 ? rangec / sumc : rangec / (2.0 - maxc - minc);
  double rc = (maxc - r) / rangec, gc = (maxc - g) / rangec, bc = (maxc - b) / rangec;
  // Hue is counted in sixths of the circle, with red at 0, green at 2 and blue at 4. Pure blue has
  // rc = gc = 1, giving 4, and 4/6 is the hue 2/3.
  if (r == maxc) h = bc - gc;
  else if (g == maxc) h = 2.0 + rc - bc;
  else h = 4.0 + gc - rc;
  h = py_mod(h / 6.0, 1.0);
}
// One channel as a function of hue: it climbs from m1 to m2 over the first sixth, holds until a
// half, falls back by two thirds and then stays at m1.
double colorsys_v(double m1, double m2, double hue) {
  hue = py_mod(hue, 1.0);
  if (hue < 1.0 / 6.0) return m1 + (m2 - m1) * hue * 6.0;
  if (hue < 0.5) return m2;
  if (hue < 2.0 / 3.0) return m1 + (m2 - m1) * (2.0 / 3.0 - hue) * 6.0;
  return m1;
}
void colorsys_hls_to_rgb(double h, double l, double s, double& r, double& g, double& b) {
  if (s == 0.0) {
    r = g = b = l;
    return;
  }
  // m2 is the largest channel and m1 the smallest; their mean is l. Red, green and blue then read
  // the same curve a third of a turn apart.
  double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
  double m1 = 2.0 * l - m2;
  r = colorsys_v(m1, m2, h + 1.0 / 3.0);
  g = colorsys_v(m1, m2, h);
  b = colorsys_v(m1, m2, h - 1.0 / 3.0);
}

TEST(ColorResolve, LuminanceSweepAgreesWithColorsys) {
  // Pairs of modulation and offset. 1.3 can push the lightness above 1, so the clamp is exercised
  // too.
  const double mods[][2] = {{1.0, 0.0}, {0.75, 0.0}, {0.5, 0.0}, {0.6, 0.4}, {0.25, 0.75},
                            {0.85, 0.0}, {1.0, -0.25}, {1.0, -0.5}, {0.2, 0.8}, {1.3, 0.0},
                            {0.95, 0.05}, {0.0, 0.5}};
  int compared = 0, at_half = 0;
  for (const auto& mod : mods) {
    // The steps give 86 * 52 * 37 colours, and with 12 pairs and 3 channels nearly six million
    // comparisons. Steps 3 and 5 both reach 255.
    for (int r = 0; r < 256; r += 3) {
      for (int g = 0; g < 256; g += 5) {
        for (int b = 0; b < 256; b += 7) {
          char hex[7];
          std::snprintf(hex, sizeof hex, "%02X%02X%02X", r, g, b);
          ColorValue c = rgb(hex);
          c.luminanceModulation = mod[0];
          // A zero offset is left unset, so the sweep also covers colours that have a modulation
          // only.
          if (mod[1] != 0.0) c.luminanceOffset = mod[1];
          auto got = resolve(c);
          ASSERT_TRUE(got.has_value());
          int ours[3];
          for (int k = 0; k < 3; ++k) ours[k] = std::stoi(got->substr(1 + 2 * k, 2), nullptr, 16);

          double h, l, s, rr, gg, bb;
          colorsys_rgb_to_hls(r / 255.0, g / 255.0, b / 255.0, h, l, s);
          // Modulation comes before offset: lightness 0.5 with 0.6 and 0.4 becomes 0.3, then 0.7.
          l = std::clamp(l * mod[0], 0.0, 1.0);
          l = std::clamp(l + mod[1], 0.0, 1.0);
          colorsys_hls_to_rgb(h, l, s, rr, gg, bb);
          double theirs[3] = {rr, gg, bb};
          for (int k = 0; k < 3; ++k) {
            // Kept unrounded so that a mismatch can be checked for lying at a half.
            double exact = std::clamp(theirs[k], 0.0, 1.0) * 255.0;
            int t = static_cast<int>(std::round(exact));
            ++compared;
            if (t == ours[k]) continue;
            // The two formulations may only part where the exact value is a half: float error
            // then puts them on different sides of it.
            ++at_half;
            ASSERT_NEAR(std::fabs(exact - std::floor(exact)), 0.5, 1e-9)
                << hex << " mod " << mod[0] << "/" << mod[1] << " channel " << k;
            ASSERT_EQ(std::abs(t - ours[k]), 1);
          }
        }
      }
    }
  }
  // Guards the sweep itself: the count would fall short if the loops were cut down, and mismatches
  // at a half must stay under one in twenty.
  EXPECT_GT(compared, 1000000);
  EXPECT_LT(at_half * 20, compared);
}

}  // namespace
}  // namespace qp::style
