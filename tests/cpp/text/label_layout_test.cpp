// One-line chart labels laid out with Debian's fonts.
#include <gtest/gtest.h>

#include <cmath>

#include "font_fixtures.h"
#include "text/label_layout.h"

namespace qp::text {
namespace {

// Registers three system fonts and a theme for the tests below, which change one field of a
// standard request at a time and compare the layouts.
class LabelLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    auto regular = testing::system_font(testing::kLiberationSans);
    auto bold = testing::system_font(testing::kLiberationSansBold);
    auto dejavu = testing::system_font(testing::kDejaVuSans);
    // Skipping in SetUp also keeps the test body from running, so the tests can use the ids
    // without checking them.
    if (!regular || !bold || !dejavu) GTEST_SKIP() << "Liberation Sans or DejaVu Sans is not installed";
    // DejaVu Sans has to be registered first: that makes it the store's default, which the test of
    // an unknown family expects.
    ASSERT_TRUE(store.register_font("DejaVu Sans", *dejavu, false, false).ok());
    regular_id = store.register_font("Liberation Sans", *regular, false, false).value();
    bold_id = store.register_font("Liberation Sans", *bold, true, false).value();
    theme.fontScheme.minorFont.latin = "Liberation Sans";
  }

  TextLabelLayout lay(TextLabelRequest r) {
    auto out = layout_text_label(store, &theme, log, r);
    EXPECT_TRUE(out.ok());
    return out.ok() ? *out : TextLabelLayout{};
  }

  // The expected positions below build on the x of 10 and the baseline of 50 set here.
  static TextLabelRequest request(std::string text, double size = 20) {
    TextLabelRequest r;
    r.fontFamily = "Liberation Sans";
    r.sizePx = size;
    r.text = std::move(text);
    r.color = "#112233";
    r.x = 10;
    r.baselineY = 50;
    return r;
  }

  FontStore store{1};
  model::Theme theme;
  FontSubstitutionLog log;
  FontId regular_id = 0, bold_id = 0;
};

TEST_F(LabelLayout, WeightDecidesBold) {
  // The limit is inclusive: 599 still takes the regular face and 600 the bold one.
  TextLabelRequest r = request("Axis");
  r.weight = 599;
  TextLabelLayout a = lay(r);
  EXPECT_FALSE(a.bold);
  EXPECT_EQ(a.line.runs[0].font_id, regular_id);
  r.weight = 600;
  TextLabelLayout b = lay(r);
  EXPECT_TRUE(b.bold);
  EXPECT_EQ(b.line.runs[0].font_id, bold_id);
}

TEST_F(LabelLayout, SizesAreClamped) {
  // Sizes are held between 1 and 4096, and NaN becomes 1. A size in between, such as 12.5, isn't
  // rounded.
  const std::pair<double, float> cases[] = {{0.5, 1}, {10000, 4096}, {NAN, 1}, {12.5, 12.5}};
  for (const auto& [asked, used] : cases) {
    const TextLabelLayout l = lay(request("x", asked));
    EXPECT_EQ(l.sizePx, used) << asked;
    EXPECT_EQ(l.line.runs[0].font_size_px, used) << asked;
  }
}

TEST_F(LabelLayout, CentringAndBox) {
  TextLabelRequest r = request("Label");
  const float width = lay(r).line.width;
  ASSERT_GT(width, 0);
  r.centered = true;
  // With 40 px to spare, 20 go on either side, so the line and its first glyph start at 10 + 20 =
  // 30.
  r.width = width + 40;
  TextLabelLayout c = lay(r);
  EXPECT_FLOAT_EQ(c.line.x, 10 + 20);
  EXPECT_FLOAT_EQ(c.line.runs[0].glyphs[0].x, 30);
  EXPECT_EQ(c.boxW, static_cast<float>(r.width));
  EXPECT_FLOAT_EQ(c.line.baseline, 50);
  EXPECT_FLOAT_EQ(c.line.y, c.boxY);
  r.width = 5;  // wider than its box: starts at x, and the box grows
  TextLabelLayout w = lay(r);
  EXPECT_FLOAT_EQ(w.line.x, 10);
  EXPECT_FLOAT_EQ(w.boxW, width);

  TextLabelLayout empty = lay(request(""));
  EXPECT_EQ(empty.line.width, 0);
  EXPECT_EQ(empty.line.end, 0u);
}

TEST_F(LabelLayout, LetterSpacingWidensAndBreaksLigatures) {
  TextLabelRequest r = request("ab");
  const float plain = lay(r).line.width;
  r.letterSpacingPx = 3;
  // Two letters gain 3 px and not 6, so no spacing is added after the last one.
  EXPECT_FLOAT_EQ(lay(r).line.width, plain + 3);
  r.text = "fi";
  const TextLabelLayout spaced = lay(r);
  EXPECT_EQ(spaced.line.runs[0].glyphs.size(), 2u);
  // Without spacing the font may join "fi" into one glyph. Here the second glyph belongs to the
  // character at offset 1, so the i stands alone.
  EXPECT_EQ(spaced.line.runs[0].glyphs[1].cluster, 1u);
}

TEST_F(LabelLayout, ThemeFontReference) {
  TextLabelRequest r = request("Theme");
  // The reference is resolved through the minor Latin font of the theme, which SetUp made
  // Liberation Sans.
  r.fontFamily = "+mn-lt";
  EXPECT_EQ(lay(r).family, "Liberation Sans");
  r.fontFamily = "Nonexistent Family";
  EXPECT_EQ(lay(r).family, "DejaVu Sans");  // the store's default face
}

TEST(LabelLayoutNoFont, FailsWithNoFont) {
  FontStore store{2};
  FontSubstitutionLog log;
  TextLabelRequest r;
  r.fontFamily = "Calibri";
  r.text = "x";
  // The theme may be null. With nothing registered there is no default face to fall back on, so
  // the call fails instead of returning an empty layout.
  auto out = layout_text_label(store, nullptr, log, r);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind, LayoutError::Kind::NoFont);
}

}  // namespace
}  // namespace qp::text
