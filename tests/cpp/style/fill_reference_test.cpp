/*
 * Checks how a numbered fill reference becomes a concrete fill, how a reference colour takes the
 * place of phClr, and how chart text properties take unset fields from a fallback. The fill cases
 * build a ThemeFormatScheme by hand, resolve a StyleReference against it with a theme, and mostly
 * compare whole ShapeFill values, so a stray leftover field fails as well. Several expected values
 * rest on accent1 being 4472C4 in the default theme.
 */
#include "style/fill_reference.h"

#include <gtest/gtest.h>

#include "style/default_theme.h"
#include "style/color_fixture.h"

namespace qp::style {
namespace {

using model::ColorValue;
using model::GradientFill;
using model::ShapeFill;
using model::FillType;
using model::GradientType;
using model::StyleReference;
using model::ThemeFormatScheme;


// Index 0 and 1000 mean no fill. Otherwise 1 and up pick from fills counting from one, and 1001
// and up pick from backgroundFills in the same way. An empty slot or an index past the end gives a
// solid fill in the reference colour: 3 hits the nullopt slot and 5 lies beyond the four entries,
// so both yield 4472C4. At 999 the text "zz" is no usable colour, so the solid fill has none.
TEST(FillReference, ResolvesAgainstFormatScheme) {
  const model::Theme theme = theme_default();
  ColorValue ph_tinted = test::scheme("phClr");
  // The tint and saturation sit on the phClr itself, so the gradient case shows that they survive
  // the substitution.
  ph_tinted.themeTint = "80";
  ph_tinted.saturationModulation = 3.0;

  ThemeFormatScheme fs;
  fs.fills = {ShapeFill{FillType::Solid, test::scheme("phClr"), std::nullopt},
              ShapeFill{FillType::Gradient, std::nullopt,
                        GradientFill{GradientType::Radial, 90.0, {{0, ph_tinted}, {100000, std::nullopt}}}},
              std::nullopt,  // a pattern fill in the theme
              ShapeFill{FillType::Solid, test::rgb("123456"), std::nullopt}};
  // With a single entry, 1001 resolves through the list and 1002 runs past it. Both end as solid
  // 00FF00, upper-cased from the reference.
  fs.backgroundFills = {ShapeFill{FillType::Solid, test::scheme("phClr"), std::nullopt}};

  // Expected first gradient stop: the theme colour is swapped for its rgb value, while the
  // modifiers stay as separate fields and are not computed into the rgb.
  ColorValue tinted_rgb = ph_tinted;
  tinted_rgb.themeColor.reset();
  tinted_rgb.rgb = "4472C4";

  struct Case {
    uint32_t index;
    std::optional<ColorValue> ref_color;
    ShapeFill expected;
  } cases[] = {
      {0, test::scheme("accent1"), ShapeFill{FillType::None, std::nullopt, std::nullopt}},
      {1000, test::scheme("accent1"), ShapeFill{FillType::None, std::nullopt, std::nullopt}},
      {1, test::scheme("accent1"), ShapeFill{FillType::Solid, test::rgb("4472C4"), std::nullopt}},
      {2, test::scheme("accent1"),
       ShapeFill{FillType::Gradient, std::nullopt,
                 GradientFill{GradientType::Radial, 90.0, {{0, tinted_rgb}, {100000, std::nullopt}}}}},
      {3, test::scheme("accent1"), ShapeFill{FillType::Solid, test::rgb("4472C4"), std::nullopt}},
      {4, test::scheme("accent1"), ShapeFill{FillType::Solid, test::rgb("123456"), std::nullopt}},
      {5, test::scheme("accent1"), ShapeFill{FillType::Solid, test::rgb("4472C4"), std::nullopt}},
      {5, std::nullopt, ShapeFill{FillType::Solid, std::nullopt, std::nullopt}},
      {999, test::rgb("zz"), ShapeFill{FillType::Solid, std::nullopt, std::nullopt}},
      {1001, test::rgb("00ff00"), ShapeFill{FillType::Solid, test::rgb("00FF00"), std::nullopt}},
      {1002, test::rgb("00ff00"), ShapeFill{FillType::Solid, test::rgb("00FF00"), std::nullopt}},
      // phClr without a reference colour stays phClr.
      {1, std::nullopt, ShapeFill{FillType::Solid, test::scheme("phClr"), std::nullopt}},
  };
  for (const auto& c : cases) {
    StyleReference ref{c.index, c.ref_color};
    // Only the index is printed on failure, and 1 and 5 each occur twice in the table, so tell
    // those rows apart by the printed fill values.
    EXPECT_EQ(shape_fill_reference_resolve(fs, ref, &theme), c.expected) << c.index;
  }
}

TEST(FillReference, ReferenceColourThroughTheme) {
  model::Theme theme = theme_default();
  // Differs from the built-in accent1, so the result shows whether the passed theme or the default
  // one was used.
  theme.colorScheme.accent1 = "AA0000";
  ThemeFormatScheme fs;
  fs.fills = {ShapeFill{FillType::Solid, test::scheme("phClr"), std::nullopt}};
  StyleReference ref{1, test::scheme("accent1")};
  EXPECT_EQ(shape_fill_reference_resolve(fs, ref, &theme).color, test::rgb("AA0000"));
  // A null theme is allowed: the scheme colour then resolves through the built-in value.
  EXPECT_EQ(shape_fill_reference_resolve(fs, ref, nullptr).color, test::rgb("4472C4"));
}

TEST(FillReference, MergeColours) {
  ColorValue ph = test::scheme("phClr");
  ph.luminanceModulation = 0.5;
  // Must disappear once a reference is merged in, unlike the luminance modulation, which stays.
  ph.auto_ = true;
  ColorValue ph_alpha = ph;
  ph_alpha.alpha = 0.5;
  ColorValue ref = test::rgb("4472C4");
  ref.alpha = 0.8;
  ref.luminanceOffset = 0.1;  // only ref_rgb and alpha of the reference are taken

  ColorValue expected = ph;
  expected.themeColor.reset();
  expected.auto_.reset();
  expected.rgb = "4472C4";
  expected.alpha = 0.8;
  EXPECT_EQ(color_props_merge(&ph, &ref), expected);
  // The placeholder's own alpha wins: 0.5 is kept over the reference's 0.8, which only fills the
  // gap when alpha is unset.
  expected.alpha = 0.5;
  EXPECT_EQ(color_props_merge(&ph_alpha, &ref), expected);

  // A reference without rgb still strips the theme colour and the auto flag, which leaves a colour
  // with modifiers but no base.
  ColorValue no_rgb_ref;
  ColorValue expected_no_rgb = ph;
  expected_no_rgb.themeColor.reset();
  expected_no_rgb.auto_.reset();
  EXPECT_EQ(color_props_merge(&ph, &no_rgb_ref), expected_no_rgb);

  ColorValue explicit_colour = test::rgb("112233");
  // Substitution applies only to the exact spelling phClr. An explicit rgb and the differently
  // cased PhClr come back unchanged.
  EXPECT_EQ(color_props_merge(&explicit_colour, &ref), explicit_colour);
  ColorValue phclr_case = test::scheme("PhClr");
  EXPECT_EQ(color_props_merge(&phclr_case, &ref), phclr_case);
  // With no reference the placeholder is returned whole, auto flag included. With no base colour
  // there is no result, even though a reference exists.
  EXPECT_EQ(color_props_merge(&ph, nullptr), ph);
  EXPECT_FALSE(color_props_merge(nullptr, &ref).has_value());
}

TEST(FillReference, ChartTextFallback) {
  model::ChartTextProperties own, fallback;
  own.sizePt = 12;
  fallback.sizePt = 10;
  fallback.font = "Calibri";
  fallback.bold = true;
  auto merged = chart_props_fill_unset(own, fallback);
  EXPECT_EQ(merged.sizePt, 12);
  EXPECT_EQ(merged.font, "Calibri");
  EXPECT_EQ(merged.bold, true);
  EXPECT_FALSE(merged.italic.has_value());
  EXPECT_FALSE(merged.color.has_value());
  // An explicit false counts as set, so it must beat the fallback's true. A merge that tested the
  // value instead of its presence would fail here.
  own.bold = false;
  own.color = "FF0000";
  merged = chart_props_fill_unset(own, fallback);
  EXPECT_EQ(merged.bold, false);
  EXPECT_EQ(merged.color, "FF0000");
}

}  // namespace
}  // namespace qp::style
