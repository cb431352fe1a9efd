#include "render/picture.h"

#include <gtest/gtest.h>

#include "render/scene_fixture.h"

namespace qp::render {
namespace {

using namespace testing;

TEST(ScenePictures, ImageCropIsClampedAndDroppedWhenNothingRemains) {
  struct Case {
    model::PictureCrop crop;
    DisplayCrop expected;
  };
  const Case cases[] = {
      {{70000, 0, 30000, 0}, {}},
      {{70000, 0, 29000, 0}, {0.7f, 0, 0.29f, 0}},
      {{-5000, 0, 0, 0}, {}},
      {{0, 40000, 0, 60000}, {}},
      {{0, 10000, 0, 200000}, {}},
  };
  model::PptxPackage p = small_package();
  for (const Case& c : cases) {
    SceneBuilder scene;
    scene.package = &p;
    PictureRequest r;
    r.crop = c.crop;
    scene_push_picture(scene, r);
    ASSERT_EQ(scene.primitives.size(), 1u);
    EXPECT_EQ(scene.primitives[0].image()->crop, c.expected) << c.crop.left << " " << c.crop.right;
  }
}

TEST(ScenePictures, EffectsAreConvertedInOrderAndUnresolvedOnesDropped) {
  model::PptxPackage p = small_package();
  SceneBuilder scene;
  scene.package = &p;
  model::ColorValue unknown;
  unknown.rgb = "xyz";
  const std::vector<model::BlipEffect> effects = {
      model::BlipEffect{model::BlipEffect::BiLevel{1.5}},
      model::BlipEffect{model::BlipEffect::Duotone{unknown, rgb("FFFFFF")}},
      model::BlipEffect{model::BlipEffect::Luminance{-2, 0.25}},
      model::BlipEffect{model::BlipEffect::Duotone{rgb("000000"), rgb("FFFFFF", 0.5)}},
      model::BlipEffect{model::BlipEffect::Alpha{3}},
  };
  PictureRequest r;
  r.effects = effects;
  scene_push_picture(scene, r);
  const std::vector<PictureEffect> expected = {
      PictureEffect{PictureEffect::BiLevel{1}},
      PictureEffect{PictureEffect::Luminance{-1, 0.25f}},
      PictureEffect{PictureEffect::Duotone{"#000000FF", "#FFFFFF80"}},
      PictureEffect{PictureEffect::Alpha{3}},
  };
  EXPECT_EQ(scene.primitives[0].image()->effects, expected);
}

TEST(ScenePictures, PictureGeometryOnlyForShapedPictures) {
  model::Picture pic;
  EXPECT_FALSE(scene_picture_geometry(&pic, 10, 10));
  pic.geometry = "";
  EXPECT_FALSE(scene_picture_geometry(&pic, 10, 10));
  pic.geometry = "ellipse";
  EXPECT_FALSE(scene_picture_geometry(&pic, 10, 0));
  std::optional<SceneGeometry> g = scene_picture_geometry(&pic, 10, 5);
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->geometryFallback);
  pic.geometry = "notAShape";
  g = scene_picture_geometry(&pic, 10, 5);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->geometryFallback);
}

TEST(ScenePictures, ResolutionProbe) {
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                    0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 1, 2, 3, 4,
                                    0, 0, 0, 9, 'p', 'H', 'Y', 's', 0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1, 0, 0, 0, 0};
  ASSERT_TRUE(image_dpi_probe(png));
  EXPECT_DOUBLE_EQ(*image_dpi_probe(png), 3780 * 0.0254);
  EXPECT_NEAR(*image_dpi_probe(png), 96.012, 1e-9);
  std::vector<uint8_t> unitless = png;
  unitless[49] = 0;
  EXPECT_FALSE(image_dpi_probe(unitless));
  std::vector<uint8_t> cut(png.begin(), png.end() - 6);
  EXPECT_FALSE(image_dpi_probe(cut));

  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 2, 0, 38, 0, 38, 0, 0};
  ASSERT_TRUE(image_dpi_probe(jpeg));
  EXPECT_NEAR(*image_dpi_probe(jpeg), 96.52, 1e-9);
  jpeg[13] = 1;
  EXPECT_EQ(image_dpi_probe(jpeg), 38.0);
  jpeg[15] = 0;
  jpeg[14] = 0;
  EXPECT_FALSE(image_dpi_probe(jpeg));
  EXPECT_FALSE(image_dpi_probe(std::vector<uint8_t>{0xFF}));
  EXPECT_FALSE(image_dpi_probe(std::vector<uint8_t>{'G', 'I', 'F', '8'}));
}

TEST(ScenePictures, EffectiveCropOfPictureFills) {
  model::PictureFill fill;
  fill.crop = {60000, 0, 50000, 0};
  EXPECT_EQ(picture_effective_crop(fill), DisplayCrop{});
  fill.crop = {};
  fill.fillRect = {-25000, -25000, -25000, -25000};
  const DisplayCrop c = picture_effective_crop(fill);
  EXPECT_FLOAT_EQ(c.left, 1.0f / 6);
  EXPECT_FLOAT_EQ(c.bottom, 1.0f / 6);
  fill.fillRect = {10000, 0, 10000, 0};  // a positive inset adds nothing
  EXPECT_EQ(picture_effective_crop(fill), DisplayCrop{});
}

TEST(SceneText, InsetOfCurvedShapesReadsAdjustValuesAsFractions) {
  model::ShapeNode node = rect_node(1, "n");
  EXPECT_EQ(text_inset_for_geometry(&node, 100, 50), TextInset{});
  node.shape()->geometry = "ellipse";
  EXPECT_EQ(text_inset_for_geometry(&node, 100, 50), (TextInset{100 * 0.29289323f * 0.5f, 50 * 0.29289323f * 0.5f}));
  node.shape()->geometry = "roundRect";
  const float k = 0.29289323f;
  EXPECT_EQ(text_inset_for_geometry(&node, 100, 50).dx, 50 * static_cast<float>(0.16667) * k);
  node.shape()->adjustValues["adj"] = 0.8;  // held to 0.5
  EXPECT_EQ(text_inset_for_geometry(&node, 100, 50).dy, 25 * k);
  node.shape()->adjustValues["adj"] = 0.1;
  EXPECT_EQ(text_inset_for_geometry(&node, 100, 50).dx, 50 * 0.1f * k);
  node.shape()->geometry = "round2DiagRect";
  node.shape()->adjustValues["adj"] = -1;
  EXPECT_EQ(text_inset_for_geometry(&node, 100, 50).dx, 0);
  EXPECT_EQ(text_inset_for_geometry(nullptr, 100, 50), TextInset{});
}

}  // namespace
}  // namespace qp::render
