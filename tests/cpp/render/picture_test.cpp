/*
 * Checks how pictures enter a scene, either as an image primitive or, for a metafile, as converted
 * vector shapes. Most tests fill a PictureRequest, hand it to scene_push_picture and read back the
 * primitives the SceneBuilder collected. The metafile tests also watch the state kept in that
 * builder: a cache of conversions by part path and the remaining shape and byte budgets, which
 * carry over from one push to the next. Helpers for picture geometry, resolution, effective crop
 * and text insets are called directly.
 */
#include "render/picture.h"

#include <gtest/gtest.h>

#include "render/metafile_fixture.h"
#include "render/scene_fixture.h"

namespace qp::render {
namespace {

using namespace testing;

// Crop sides are left, top, right, bottom in units of 1/100000 of the picture, so 70000 and 29000
// become 0.7 and 0.29. Negative sides are raised to 0. When opposite sides reach the full extent
// together, as 70000 + 30000 do, the whole crop is dropped instead of leaving an empty image.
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

// Bi-level and luminance values are clamped, so 1.5 becomes 1 and -2 becomes -1, but an alpha
// factor of 3 passes unchanged. One colour that cannot be resolved drops its whole duotone, and
// the remaining effects keep their order. Half alpha is written as 80, from 127.5 rounded up.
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
  pic.geometry = model::ShapeGeometry::from_text("");
  EXPECT_FALSE(scene_picture_geometry(&pic, 10, 10));
  pic.geometry = model::ShapeGeometry::from_text("ellipse");
  // A box without height yields no geometry, even for a known shape name.
  EXPECT_FALSE(scene_picture_geometry(&pic, 10, 0));
  std::optional<SceneGeometry> g = scene_picture_geometry(&pic, 10, 5);
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->geometryFallback);
  // An unknown name still yields a geometry, marked as fallback, so a caller has to look at the
  // flag as well as at the optional.
  pic.geometry = model::ShapeGeometry::from_text("notAShape");
  g = scene_picture_geometry(&pic, 10, 5);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->geometryFallback);
}

TEST(ScenePictures, ResolutionProbe) {
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                    0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 1, 2, 3, 4,
                                    0, 0, 0, 9, 'p', 'H', 'Y', 's', 0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1, 0, 0, 0, 0};
  ASSERT_TRUE(image_dpi_probe(png));
  // The density is stored in pixels per metre, so it is multiplied by 0.0254: 0x0EC4 is 3780,
  // which gives 96.012 dpi.
  EXPECT_DOUBLE_EQ(*image_dpi_probe(png), 3780 * 0.0254);
  EXPECT_NEAR(*image_dpi_probe(png), 96.012, 1e-9);
  std::vector<uint8_t> unitless = png;
  // Index 49 is the unit byte of the pHYs chunk: 33 bytes of signature and IHDR, 8 of chunk head
  // and 8 of densities come before it. Unit 0 gives only an aspect ratio, hence no dpi.
  unitless[49] = 0;
  EXPECT_FALSE(image_dpi_probe(unitless));
  // Dropping six of the 54 bytes ends the data inside the vertical density, so the probe must give
  // up rather than read beyond the end.
  std::vector<uint8_t> cut(png.begin(), png.end() - 6);
  EXPECT_FALSE(image_dpi_probe(cut));

  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 2, 0, 38, 0, 38, 0, 0};
  ASSERT_TRUE(image_dpi_probe(jpeg));
  // Unit 2 at index 13 means dots per centimetre, and 38 * 2.54 = 96.52. With unit 1 below, the
  // same 38 is already dpi.
  EXPECT_NEAR(*image_dpi_probe(jpeg), 96.52, 1e-9);
  jpeg[13] = 1;
  EXPECT_EQ(image_dpi_probe(jpeg), 38.0);
  // Bytes 14 and 15 hold the horizontal density; zero there counts as no resolution.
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
  // A negative fill rectangle stretches the picture past the shape. With a quarter added on each
  // side the picture is 1.5 times the shape, and each side hides 0.25 / 1.5 = 1/6 of it.
  fill.fillRect = {-25000, -25000, -25000, -25000};
  const DisplayCrop c = picture_effective_crop(fill);
  EXPECT_FLOAT_EQ(c.left, 1.0f / 6);
  EXPECT_FLOAT_EQ(c.bottom, 1.0f / 6);
  fill.fillRect = {10000, 0, 10000, 0};  // a positive inset adds nothing
  EXPECT_EQ(picture_effective_crop(fill), DisplayCrop{});
}

// The factor 0.29289323 is 1 - 1/√2, the part of a corner radius lying outside the point at 45
// degrees. For an ellipse the radii are half the width and half the height. For rounded rectangles
// the radius is the adjust value times the shorter side, here 50, with the value held between 0
// and 0.5; both insets are then equal.
TEST(SceneText, InsetOfCurvedShapesReadsAdjustValuesAsFractions) {
  model::ShapeNode node = rect_node(1, "n");
  EXPECT_EQ(text_inset_for_geometry(&node, 100, 50), TextInset{});
  node.shape()->geometry = model::ShapeGeometry::from_text("ellipse");
  EXPECT_EQ(text_inset_for_geometry(&node, 100, 50), (TextInset{100 * 0.29289323f * 0.5f, 50 * 0.29289323f * 0.5f}));
  node.shape()->geometry = model::ShapeGeometry::from_text("roundRect");
  const float k = 0.29289323f;
  EXPECT_EQ(text_inset_for_geometry(&node, 100, 50).dx, 50 * static_cast<float>(0.16667) * k);
  node.shape()->adjustValues["adj"] = 0.8;  // held to 0.5
  EXPECT_EQ(text_inset_for_geometry(&node, 100, 50).dy, 25 * k);
  node.shape()->adjustValues["adj"] = 0.1;
  EXPECT_EQ(text_inset_for_geometry(&node, 100, 50).dx, 50 * 0.1f * k);
  node.shape()->geometry = model::ShapeGeometry::from_text("round2DiagRect");
  node.shape()->adjustValues["adj"] = -1;
  EXPECT_EQ(text_inset_for_geometry(&node, 100, 50).dx, 0);
  EXPECT_EQ(text_inset_for_geometry(nullptr, 100, 50), TextInset{});
}

}  // namespace
}  // namespace qp::render

namespace qp::render {
namespace {

using namespace testing;

// A scene with one metafile part in its package. The scene points at the package member of the
// same object, so a copied or moved MetafileScene would still refer to the source object's
// package.
struct MetafileScene {
  model::PptxPackage package = small_package();
  SceneBuilder scene;

  explicit MetafileScene(std::vector<uint8_t> bytes) {
    model::MediaPart media;
    media.partPath = "/ppt/media/image1.emf";
    media.bytes = std::move(bytes);
    package.media.push_back(media);
    scene.package = &package;
  }
  PictureRequest request() const {
    PictureRequest r;
    r.node = SceneNodeBox{3, "pic", "Picture 3", 10, 20, 100, 50, 0, false, false, 1, 1};
    r.mediaPath = "/ppt/media/image1.emf";
    return r;
  }
};

// The converted shape keeps the picture's object id and name but has no shape id. It is clipped to
// the picture's rectangle, and one shape plus the full size of the part are taken from the
// budgets.
TEST(SceneMetafiles, ConvertedShapesTakeThePictureBox) {
  MetafileScene m(emf({emr(43, {0, 0, 50, 25})}));
  scene_push_picture(m.scene, m.request());
  ASSERT_EQ(m.scene.primitives.size(), 1u);
  const ShapePrimitive* s = m.scene.primitives[0].shape();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->geometry.text(), "custom");
  EXPECT_FALSE(s->box.shapeId);
  EXPECT_EQ(s->box.objectId, 3u);
  EXPECT_EQ(s->name, "Picture 3");
  EXPECT_EQ(solid_color(s->fill), "#ffffff");
  ASSERT_TRUE(s->stroke);
  EXPECT_EQ(s->stroke->width, 1.0f);  // a hairline is drawn one pixel wide
  EXPECT_EQ(s->clip, scene_geometry_path("rect", {}, 1).path);
  EXPECT_FALSE(s->shadow);
  EXPECT_EQ(m.scene.metafileShapeBudget, kMaxMetafileShapes - 1);
  EXPECT_EQ(m.scene.metafileByteBudget, kMaxMetafileBytes - m.package.media[0].bytes.size());
}

TEST(SceneMetafiles, OneConversionPerSlideAndBudgets) {
  MetafileScene m(emf({emr(43, {0, 0, 50, 25}), emr(43, {0, 0, 10, 10})}));
  // Each drawing needs two shapes. The first leaves one in the budget, so the second falls back to
  // a single image instead of drawing half the metafile.
  m.scene.metafileShapeBudget = 3;
  scene_push_picture(m.scene, m.request());
  scene_push_picture(m.scene, m.request());
  ASSERT_EQ(m.scene.primitives.size(), 3u);
  EXPECT_TRUE(m.scene.primitives[0].shape());
  EXPECT_TRUE(m.scene.primitives[2].image());  // the shape budget ran out for the second
  EXPECT_EQ(m.scene.metafileCache.size(), 1u);
  // The bytes are charged once for two pushes, because the second reuses the cached conversion.
  EXPECT_EQ(m.scene.metafileByteBudget, kMaxMetafileBytes - m.package.media[0].bytes.size());

  // Too many bytes left for the budget: an image, and the part is marked as not a metafile.
  MetafileScene big(emf({emr(43, {0, 0, 50, 25})}));
  big.scene.metafileByteBudget = 10;
  scene_push_picture(big.scene, big.request());
  EXPECT_TRUE(big.scene.primitives[0].image());
  // The cache entry must exist, as at() throws otherwise, and it must be empty.
  EXPECT_FALSE(big.scene.metafileCache.at("/ppt/media/image1.emf"));

  // A picture with colour effects never takes the metafile road.
  MetafileScene effects(emf({emr(43, {0, 0, 50, 25})}));
  const std::vector<model::BlipEffect> gray = {model::BlipEffect{model::BlipEffect::Grayscale{}}};
  PictureRequest r = effects.request();
  r.effects = gray;
  scene_push_picture(effects.scene, r);
  EXPECT_TRUE(effects.scene.primitives[0].image());
  // The empty cache shows that no conversion was even attempted.
  EXPECT_TRUE(effects.scene.metafileCache.empty());
}

TEST(SceneMetafiles, CropsMapAndOutlinesFollow) {
  MetafileScene m(emf({emr(43, {0, 0, 50, 50})}));
  PictureRequest r = m.request();
  // A negative crop is kept here, unlike for images. It widens the visible range to 1.05 of the
  // picture, so x = 0 lands at (0 + 0.05) / 1.05, about 0.048.
  r.crop = model::PictureCrop{-5000, 0, 0, 0};
  r.stroke = DisplayStroke{"#FF0000", {}, {}, {}, {}, 2, false};
  scene_push_picture(m.scene, r);
  ASSERT_EQ(m.scene.primitives.size(), 2u);
  using C = model::GeometryPathCommand;
  EXPECT_EQ(m.scene.primitives[0].shape()->path[0], (C{C::Move{0.05 / 1.05, 0}}));
  // The picture's own stroke becomes a separate unfilled primitive after the converted shapes, and
  // this one does carry the shape id.
  const ShapePrimitive* outline = m.scene.primitives[1].shape();
  EXPECT_EQ(outline->geometry.text(), "rect");
  EXPECT_EQ(outline->box.shapeId, "pic");
  EXPECT_FALSE(outline->fill);
  EXPECT_EQ(outline->stroke->color, "#FF0000");

  // Nothing visible: no converted shapes, but the outline stays.
  m.scene.primitives.clear();
  // 60000 + 40000 covers the full width, so no converted shape has anything to show.
  r.crop = model::PictureCrop{60000, 0, 40000, 0};
  scene_push_picture(m.scene, r);
  ASSERT_EQ(m.scene.primitives.size(), 1u);
  EXPECT_EQ(m.scene.primitives[0].shape()->geometry.text(), "rect");
}

// The first of the three rectangles only defines the clip box, so two shapes remain to be drawn.
// 50 units map to 0.5 of the picture.
TEST(SceneMetafiles, ClipBoxesAgainstThePicture) {
  // A clip box inside the picture clips a rectangle picture to that box; with a shaped picture
  // a shape is kept only when it lies inside its box.
  MetafileScene m(emf({emr(59), emr(43, {0, 0, 50, 50}), emr(60), emr(67, {5}), emr(43, {0, 0, 40, 40}),
                       emr(43, {0, 0, 80, 80})}));
  scene_push_picture(m.scene, m.request());
  ASSERT_EQ(m.scene.primitives.size(), 2u);
  using C = model::GeometryPathCommand;
  EXPECT_EQ(m.scene.primitives[0].shape()->clip,
            (DisplayPath{C{C::Move{0, 0}}, C{C::Line{0.5, 0}}, C{C::Line{0.5, 0.5}}, C{C::Line{0, 0.5}}, C{C::Close{}}}));
  m.scene.primitives.clear();
  PictureRequest r = m.request();
  // The clip slot now holds the ellipse, so the box can no longer be applied as a path. The 40
  // unit rectangle fits in the 50 unit box and stays; the 80 unit one is left out.
  r.geometry = scene_geometry_path("ellipse", {}, 2);
  scene_push_picture(m.scene, r);
  ASSERT_EQ(m.scene.primitives.size(), 1u);
  EXPECT_EQ(m.scene.primitives[0].shape()->clip, r.geometry->path);
}

}  // namespace
}  // namespace qp::render

namespace qp::render {
namespace {

using namespace testing;

// Builds a metafile with n rectangles, optionally padded by a comment record that adds bytes but
// no shapes. The record's size field includes its own 8 bytes of type and size, hence 8 +
// comment_bytes.
std::vector<uint8_t> emf_of_rectangles(size_t n, size_t comment_bytes = 0) {
  Bytes b;
  b.append(emf_header());
  if (comment_bytes) {
    b.u32(70).u32(static_cast<uint32_t>(8 + comment_bytes));
    b.append(std::vector<uint8_t>(comment_bytes, 0));
  }
  for (size_t i = 0; i < n; ++i) b.append(emr(43, {0, 0, 10, 10}));
  b.append(emr(14, {0, 0, 20}));
  return b.bytes();
}

TEST(SceneMetafiles, SlideBudgetsAtTheirCaps) {
  // 4000 converted shapes may be drawn on one slide; a second drawing of 2001 more may not.
  model::PptxPackage p = small_package();
  p.media.push_back(model::MediaPart{"a.emf", "image/x-emf", emf_of_rectangles(2000)});
  p.media.push_back(model::MediaPart{"b.emf", "image/x-emf", emf_of_rectangles(2001)});
  SceneBuilder scene;
  scene.package = &p;
  PictureRequest r;
  r.mediaPath = "a.emf";
  scene_push_picture(scene, r);
  scene_push_picture(scene, r);
  EXPECT_EQ(scene.primitives.size(), 4000u);
  // Landing exactly on zero is allowed: 2 * 2000 shapes use up the budget without a fallback.
  EXPECT_EQ(scene.metafileShapeBudget, 0u);
  r.mediaPath = "b.emf";
  scene_push_picture(scene, r);
  EXPECT_EQ(scene.primitives.size(), 4001u);
  EXPECT_TRUE(scene.primitives.back().image());

  // 33554432 bytes may be converted on one slide; the next part past that becomes an image.
  const size_t header_and_shape = emf_of_rectangles(1).size();
  // The padding brings the part to exactly the cap: header, rectangle and end record, 8 bytes of
  // comment head, then the rest as comment data.
  p.media.push_back(model::MediaPart{"c.emf", "image/x-emf", emf_of_rectangles(1, kMaxMetafileBytes - header_and_shape - 8)});
  p.media.push_back(model::MediaPart{"d.emf", "image/x-emf", emf_of_rectangles(1)});
  ASSERT_EQ(p.media[2].bytes.size(), kMaxMetafileBytes);
  // A fresh builder is needed, since the shape budget of the first one is already spent.
  SceneBuilder bytes_scene;
  bytes_scene.package = &p;
  r.mediaPath = "c.emf";
  scene_push_picture(bytes_scene, r);
  EXPECT_TRUE(bytes_scene.primitives.back().shape());
  EXPECT_EQ(bytes_scene.metafileByteBudget, 0u);
  r.mediaPath = "d.emf";
  scene_push_picture(bytes_scene, r);
  EXPECT_TRUE(bytes_scene.primitives.back().image());
}

}  // namespace
}  // namespace qp::render
