/*
 * Checks how an outer shadow becomes an offset, blur, scale and colour for display. The tests vary
 * one shadow and its placement, which gives the box, flips, rotation and the EMU to pixel scale.
 */
#include "render/shadow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/scene_fixture.h"

namespace qp::render {
namespace {

using testing::rgb;

const model::Theme kTheme = style::theme_default();
constexpr float kRoot = static_cast<float>(1.0 / 9525.0);

// 38100 EMU is 4 px and 5400000 / 60000 is 90 degrees, so the offset is (0, 4), straight down.
model::OuterShadow shadow_down() {
  model::OuterShadow s;
  s.color = rgb("000000");
  s.distance = 38100;
  s.direction = 5400000;
  s.rotateWithShape = false;
  return s;
}

ShadowPlacement at(float x, float y, float w, float h) { return ShadowPlacement{x, y, w, h, false, false, kRoot, kRoot, 0}; }

TEST(SceneShadow, OffsetFromDirectionAndDistance) {
  model::OuterShadow s = shadow_down();
  std::optional<DisplayShadow> out = scene_shadow_offset(&s, kTheme, at(0, 0, 100, 100));
  ASSERT_TRUE(out);
  EXPECT_NEAR(out->dx, 0, 1e-6);
  EXPECT_FLOAT_EQ(out->dy, 4);
  EXPECT_EQ(out->color, "#000000");
  EXPECT_TRUE(out->paths.empty());

  // Turning with the shape: 90 degrees moves the offset to -x; flips mirror it first.
  s.rotateWithShape = true;
  ShadowPlacement turned = at(0, 0, 100, 100);
  turned.rotationDeg = 90;
  out = scene_shadow_offset(&s, kTheme, turned);
  EXPECT_FLOAT_EQ(out->dx, -4);
  EXPECT_NEAR(out->dy, 0, 1e-5);
  ShadowPlacement flipped = at(0, 0, 100, 100);
  flipped.flipV = true;
  EXPECT_FLOAT_EQ(scene_shadow_offset(&s, kTheme, flipped)->dy, -4);
  s.rotateWithShape = false;
  // Without rotateWithShape the flip is ignored.
  EXPECT_FLOAT_EQ(scene_shadow_offset(&s, kTheme, flipped)->dy, 4);
}

TEST(SceneShadow, ColourDecidesWhetherThereIsAShadow) {
  model::OuterShadow s = shadow_down();
  // Zero alpha, a missing colour and a null shadow each give no shadow instead of an invisible
  // one.
  s.color = rgb("000000", 0.0);
  EXPECT_FALSE(scene_shadow_offset(&s, kTheme, at(0, 0, 1, 1)));
  s.color.reset();
  EXPECT_FALSE(scene_shadow_offset(&s, kTheme, at(0, 0, 1, 1)));
  s.color = rgb("112233", 0.5);
  EXPECT_EQ(scene_shadow_offset(&s, kTheme, at(0, 0, 1, 1))->color, "#11223380");
  EXPECT_FALSE(scene_shadow_offset(nullptr, kTheme, at(0, 0, 1, 1)));
}

TEST(SceneShadow, ScaleAboutTheAlignmentPoint) {
  model::OuterShadow s = shadow_down();
  s.alignment = "ctr";
  s.scaleX = 0.5;
  s.scaleY = 0.5;
  // Halving about the centre (200, 150) shifts the shadow by half of that point, (100, 75), on top
  // of the 4 px offset. About the top left corner (100, 100) the shift is (50, 50), so dy is 54.
  std::optional<DisplayShadow> out = scene_shadow_offset(&s, kTheme, at(100, 100, 200, 100));
  ASSERT_TRUE(out);
  EXPECT_NEAR(out->dx, 100, 1e-4);
  EXPECT_FLOAT_EQ(out->dy, 4 + 75);
  EXPECT_EQ(out->scaleX, 0.5f);

  s.alignment = "tl";
  out = scene_shadow_offset(&s, kTheme, at(100, 100, 200, 100));
  EXPECT_NEAR(out->dx, 50, 1e-4);
  EXPECT_FLOAT_EQ(out->dy, 54);

  // A zero scale would leave nothing to draw, so there is no shadow; NaN counts as unscaled, 1.
  s.scaleY = 0;
  EXPECT_FALSE(scene_shadow_offset(&s, kTheme, at(0, 0, 1, 1)));
  s.scaleY = std::nan("");
  EXPECT_EQ(scene_shadow_offset(&s, kTheme, at(0, 0, 1, 1))->scaleY, 1.0f);
}

TEST(SceneShadow, BlurAndNonFiniteValues) {
  model::OuterShadow s = shadow_down();
  s.blurRadius = 50800;
  EXPECT_NEAR(scene_shadow_offset(&s, kTheme, at(0, 0, 1, 1))->blur, 50800 / 9525.0, 1e-5);
  ShadowPlacement huge = at(0, 0, 1, 1);
  // Infinite scales make the products non-finite; blur and dy fall back to 0 and the shadow itself
  // is kept.
  huge.sx = huge.sy = std::numeric_limits<float>::infinity();
  std::optional<DisplayShadow> out = scene_shadow_offset(&s, kTheme, huge);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->blur, 0);
  EXPECT_EQ(out->dy, 0);
}

}  // namespace
}  // namespace qp::render
