/*
 * Checks the colour parser and the picture effects on RGBA bytes, four to a pixel. Effects are
 * given as a list and run in order over the same buffer, so a later one sees what an earlier one
 * wrote. Most cases are single pixels with results worked out by hand; luminance is also compared
 * with its formula over all 256 input levels.
 */
#include "raster/color_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qp::raster {
namespace {

using E = render::PictureEffect;
using Px = std::vector<uint8_t>;

// The effects change the buffer in place, so it is taken by value and the caller's input stays as
// it was.
Px apply(Px px, std::vector<E> effects) {
  picture_apply_color_effects(px, effects);
  return px;
}

TEST(EffectColor, FormsAndRefusals) {
  using Bytes = std::array<uint8_t, 4>;
  EXPECT_EQ(parse_effect_color("#FFFFFF"), (Bytes{255, 255, 255, 255}));
  EXPECT_EQ(parse_effect_color("ffffff00"), (Bytes{255, 255, 255, 0}));
  EXPECT_EQ(parse_effect_color("#abc"), (Bytes{0xaa, 0xbb, 0xcc, 255}));
  EXPECT_EQ(parse_effect_color("#abcd"), (Bytes{0xaa, 0xbb, 0xcc, 0xdd}));
  // The accepted forms have 3, 4, 6 or 8 hex digits; these have other lengths or characters that
  // are not hex.
  for (const char* bad : {"", "#", "#ff", "#fffff", "#gggggg", "transparent"}) {
    EXPECT_FALSE(parse_effect_color(bad)) << bad;
  }
}

TEST(ColorEffects, EachEffectOnKnownPixels) {
  struct Case {
    const char* what;
    std::vector<E> effects;
    Px in, out;
  };
  // Alpha 0.5 turns 255 into 127.5, rounded to 128; the amount 7 then counts as 1 and changes
  // nothing. With the translucent duotone, 128 * 128 / 255 = 64.25 gives alpha 64, and the grey of
  // 10, 20, 30 is 18.15, hence 18. The seven-byte input holds one whole pixel and three bytes that
  // belong to none.
  const Case cases[] = {
      {"grayscale rounds 76.245 down", {E{E::Grayscale{}}}, {255, 0, 0, 200}, {76, 76, 76, 200}},
      {"bilevel 0 is all white", {E{E::BiLevel{0}}}, {0, 0, 0, 9}, {255, 255, 255, 9}},
      {"bilevel 1 keeps only pure white", {E{E::BiLevel{1}}}, {255, 255, 254, 9, 255, 255, 255, 9},
       {0, 0, 0, 9, 255, 255, 255, 9}},
      {"alpha scales and clamps its amount", {E{E::Alpha{0.5f}}, E{E::Alpha{7}}}, {1, 2, 3, 255}, {1, 2, 3, 128}},
      {"luminance 0/0 is identity", {E{E::Luminance{0, 0}}}, {0, 77, 255, 1}, {0, 77, 255, 1}},
      {"brightness 1 is white", {E{E::Luminance{1, 0}}}, {0, 77, 200, 1}, {255, 255, 255, 1}},
      {"contrast 1 splits at 128", {E{E::Luminance{0, 1}}}, {127, 128, 129, 5}, {0, 128, 255, 5}},
      {"black-white duotone equals grayscale", {E{E::Duotone{"#000000", "#FFFFFF"}}}, {255, 0, 0, 77},
       {76, 76, 76, 77}},
      {"duotone with an unreadable colour does nothing", {E{E::Duotone{"#00", "#FFFFFF"}}}, {255, 0, 0, 77},
       {255, 0, 0, 77}},
      {"alpha then translucent duotone leaves 64", {E{E::Alpha{0.5f}}, E{E::Duotone{"#00000080", "#FFFFFF80"}}},
       {10, 20, 30, 255}, {18, 18, 18, 64}},
      {"colour change with alpha clears opaque white only",
       {E{E::ColorChange{"#FFFFFF", "#FFFFFF00", true}}},
       {255, 255, 255, 255, 255, 255, 255, 128},
       {255, 255, 255, 0, 255, 255, 255, 128}},
      {"colour change without alpha rewrites colour and keeps alpha",
       {E{E::ColorChange{"#FFFFFF", "#102030", false}}},
       {255, 255, 255, 255, 255, 255, 255, 128, 1, 1, 1, 1},
       {16, 32, 48, 255, 16, 32, 48, 128, 1, 1, 1, 1}},
      {"trailing bytes stay", {E{E::Grayscale{}}}, {255, 0, 0, 1, 9, 8, 7}, {76, 76, 76, 1, 9, 8, 7}},
      {"no effects touch nothing", {}, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(apply(c.in, c.effects), c.out) << c.what;
}

TEST(ColorEffects, LuminanceTableMatchesTheFormula) {
  // brightness 0.25, contrast -0.5: f = (128 - 63.5) / 128, o = 128 - 128 f + 255 * 0.25 * (f + 1) / 2.
  const double f = (128 + 127 * -0.5) / 128, o = 128 - 128 * f + 255 * 0.25 * (f + 1) / 2;
  Px px;
  // One pixel for each level, with the level in red only, so the result for level i is read at
  // byte i * 4.
  for (int i = 0; i < 256; ++i) px.insert(px.end(), {static_cast<uint8_t>(i), 0, 0, 255});
  const Px out = apply(px, {E{E::Luminance{0.25f, -0.5f}}});
  for (int i = 0; i < 256; ++i) {
    const double v = std::round(i * f + o);
    ASSERT_EQ(out[i * 4], static_cast<uint8_t>(std::clamp(v, 0.0, 255.0))) << i;
  }
}

}  // namespace
}  // namespace qp::raster
