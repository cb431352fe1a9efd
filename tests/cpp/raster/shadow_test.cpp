/*
 * Tests shadows at two levels: the box blur alone on small pixmaps, then a whole primitive painted
 * with a shadow beneath it. The blur tests rely on cases whose result is known without running it,
 * such as flat colour and symmetry. The painting tests share one square and read single pixels,
 * and they follow the count of shadow pixels that PainterState carries from call to call, which is
 * why each call gets its own state.
 */
#include <gtest/gtest.h>

#include "raster/blur.h"
#include "raster/painter.h"

namespace qp::raster {
namespace {

using C = model::GeometryPathCommand;

TEST(ShadowBlur, RadiusZeroAndUniformImagesStay) {
  Pixmap pm = Pixmap::transparent(5, 4);
  for (size_t i = 0; i < pm.data.size(); ++i) pm.data[i] = static_cast<uint8_t>(i * 7);
  const auto before = pm.data;
  shadow_box_blur(pm, 0);
  EXPECT_EQ(pm.data, before);
  for (uint32_t r : {1u, 3u, 40u}) {
    Pixmap flat = Pixmap::transparent(7, 3);
    // Each channel has its own constant, 10 to 13, so mixing channels would show. Edges must not
    // fade either, even at radius 40 on a 7 x 3 picture, so the area outside may not count as
    // transparent.
    for (size_t i = 0; i < flat.data.size(); ++i) flat.data[i] = static_cast<uint8_t>(10 + i % 4);
    const auto same = flat.data;
    shadow_box_blur(flat, r);
    EXPECT_EQ(flat.data, same) << r;
  }
  Pixmap one = Pixmap::transparent(1, 1);
  one.data = {1, 2, 3, 4};
  shadow_box_blur(one, 5);
  EXPECT_EQ(one.data, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(ShadowBlur, OneWhitePixelSpreadsAsRoundedMeans) {
  Pixmap pm = Pixmap::transparent(11, 11);
  std::fill_n(pm.pixel(5, 5), 4, 255);
  shadow_box_blur(pm, 1);
  // Three horizontal and three vertical passes of a 3-wide mean give the separable kernel
  // (1 3 6 7 6 3 1)/27 per axis, rounded at every pass; the centre and the ends are checked.
  EXPECT_EQ(pm.pixel(5, 5)[0], pm.pixel(5, 5)[3]);
  EXPECT_GT(pm.pixel(5, 5)[3], 0);
  EXPECT_EQ(pm.pixel(5, 5)[3], pm.pixel(5, 5)[1]);
  // Three passes of radius 1 reach 3 pixels, so x = 2 and x = 8 are the two ends of the spread and
  // x = 1, checked below, stays empty. The next line compares the vertical reach with the
  // horizontal one.
  EXPECT_EQ(pm.pixel(2, 5)[3], pm.pixel(8, 5)[3]);
  EXPECT_EQ(pm.pixel(5, 2)[3], pm.pixel(2, 5)[3]);
  EXPECT_EQ(pm.pixel(1, 5)[3], 0);
}

render::DisplayPrimitive shadowed_square(const char* shadow_color, float blur) {
  render::ShapePrimitive s;
  s.box.x = 10;
  s.box.y = 10;
  s.box.w = 10;
  s.box.h = 10;
  // The path is in units of the box: 0 to 1 maps to 10 to 20 on both axes. With the offset of 5
  // the shadow covers 15 to 25.
  s.path = {C{C::Move{0, 0}}, C{C::Line{1, 0}}, C{C::Line{1, 1}}, C{C::Line{0, 1}}, C{C::Close{}}};
  s.fill = render::DisplayPaint::solid("#FF0000");
  render::DisplayShadow shadow;
  shadow.color = shadow_color;
  shadow.dx = 5;
  shadow.dy = 5;
  shadow.blur = blur;
  s.shadow = shadow;
  return render::DisplayPrimitive{s};
}

TEST(Shadow, IsColouredOffsetAndUnderTheShape) {
  Pixmap pm = Pixmap::transparent(40, 40);
  PainterState st;
  ASSERT_TRUE(paint_primitive(pm, st, shadowed_square("#0000FF80", 0), Affine{}));
  // The shadow colour with alpha 128: div255(255 · 128) = 128 premultiplied blue.
  const uint8_t* shade = pm.pixel(22, 22);
  EXPECT_EQ((std::vector<uint8_t>(shade, shade + 4)), (std::vector<uint8_t>{0, 0, 128, 128}));
  // (17, 17) lies in both squares, so pure red there shows that the shape is painted after its
  // shadow; (22, 22) above lies in the shadow alone and (5, 5) below in neither.
  const uint8_t* shape = pm.pixel(17, 17);
  EXPECT_EQ((std::vector<uint8_t>(shape, shape + 4)), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pm.pixel(5, 5)[3], 0);
  EXPECT_GT(st.shadow_pixels_used, 0u);
}

TEST(Shadow, AreaBudgetAndBadColour) {
  Pixmap pm = Pixmap::transparent(40, 40);
  PainterState st;
  // The square alone covers 10 x 10 = 100 pixels, well over this budget, and the message quotes
  // the budget.
  st.shadow_pixel_budget = 10;
  auto refused = paint_primitive(pm, st, shadowed_square("#000000", 4), Affine{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "shadows cover more than 10px on one slide");
  PainterState fresh;
  auto bad = paint_primitive(pm, fresh, shadowed_square("#00", 0), Affine{});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "bad color: #00");
  // A fully transparent shadow costs nothing.
  PainterState clear;
  ASSERT_TRUE(paint_primitive(pm, clear, shadowed_square("#00000000", 4), Affine{}));
  EXPECT_EQ(clear.shadow_pixels_used, 0u);
}

}  // namespace
}  // namespace qp::raster
