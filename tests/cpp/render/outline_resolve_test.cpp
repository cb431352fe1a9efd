/*
 * Checks how a stroked or filled shape is split into drawable primitives. The first tests call the
 * outline resolver directly on shapes built by preset_shape, looking at line joins, shaded
 * sub-paths and the spread of a shadow over its layers. The colour test covers the text shading on
 * its own. The last two go through scene_emit_shape, which appends to a SceneBuilder, counts extra
 * primitives against the scene's shape limit and turns picture fills into images where the
 * resolved entry allows it.
 */
#include "render/outline_resolve.h"

#include <gtest/gtest.h>

#include "render/scene_fixture.h"
#include "render/shape_emit.h"

namespace qp::render {
namespace {

using testing::solid_color;

// Builds a shape in a 100 by 100 box with its path already computed, as the resolver expects. The
// mid-grey default fill leaves room to shade both ways, so darker and lighter sub-paths stay
// distinguishable. Callers that change the box afterwards keep the path computed here.
ShapePrimitive preset_shape(std::string geometry, std::optional<std::string> fill = "#808080", bool stroked = true) {
  ShapePrimitive s;
  s.box = PrimitiveBox{1, "k", 0, 0, 100, 100, {}};
  s.geometry = model::ShapeGeometry::from_text(geometry);
  SceneGeometry g = scene_geometry_path(geometry, {}, 1);
  s.path = g.path;
  s.geometryFallback = g.geometryFallback;
  if (fill) s.fill = DisplayPaint::solid(*fill);
  if (stroked) s.stroke = DisplayStroke{"#000000", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1, false};
  return s;
}

struct Summary {
  std::string fill;
  bool stroked;
  bool pictureFill;
};

// Each entry must hold a shape, since the pointer is used without a null check. It also expects
// the fallback flag to be off in every resolved entry.
std::vector<Summary> summarize(const std::vector<ResolvedOutlineEntry>& entries) {
  std::vector<Summary> out;
  for (const ResolvedOutlineEntry& e : entries) {
    const ShapePrimitive* s = e.primitive.shape();
    out.push_back(Summary{solid_color(s->fill), s->stroke.has_value(), e.pictureFillApplies});
    EXPECT_FALSE(s->geometryFallback);
  }
  return out;
}

// A round join is filled in where none is set, while an explicit one such as bevel survives. The
// geometry name is matched with its case: "Ellipse" gets no join although "ellipse" does.
TEST(OutlineResolve, RoundJoinForCurvedPresetsOnly) {
  struct Case {
    std::string geometry;
    std::optional<std::string> join;
    std::optional<std::string> expected;
  };
  for (const Case& c : {Case{"ellipse", {}, "round"}, Case{"ellipse", "bevel", "bevel"}, Case{"Ellipse", {}, {}},
                        Case{"rect", {}, {}}, Case{"roundRect", {}, "round"}}) {
    ShapePrimitive s = preset_shape(c.geometry);
    s.stroke->join = c.join;
    std::vector<ResolvedOutlineEntry> out = shape_resolve_geometry_outline(DisplayPrimitive{s});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].pictureFillApplies);
    EXPECT_EQ(out[0].primitive.shape()->stroke->join, c.expected) << c.geometry;
  }
  // With no stroke there is no join to fill in, so even an ellipse comes back equal to its input.
  ShapePrimitive unstroked = preset_shape("ellipse", "#FFFFFF", false);
  EXPECT_EQ(shape_resolve_geometry_outline(DisplayPrimitive{unstroked})[0].primitive, DisplayPrimitive{unstroked});
  const ShapePrimitive rect = preset_shape("rect");
  EXPECT_EQ(shape_resolve_geometry_outline(DisplayPrimitive{rect})[0].primitive, DisplayPrimitive{rect});
  const DisplayPrimitive image{ImagePrimitive{}};
  const auto images = shape_resolve_geometry_outline(image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].primitive, image);
  EXPECT_TRUE(images[0].pictureFillApplies);
}

TEST(OutlineResolve, ShadedSubPaths) {
  // The size check returns from the lambda on a mismatch, which keeps the loop from indexing past
  // the end of want. That return needs a void lambda.
  auto eq = [](const std::vector<Summary>& got, const std::vector<Summary>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].fill, want[i].fill) << i;
      EXPECT_EQ(got[i].stroked, want[i].stroked) << i;
      EXPECT_EQ(got[i].pictureFill, want[i].pictureFill) << i;
    }
  };
  // The last entry carries the stroke alone: filled parts lose theirs, so the outline is drawn
  // once. 0x80 is 128, and 128 * 0.8 = 102.4 gives 0x66 for the darker part.
  eq(summarize(shape_resolve_geometry_outline(DisplayPrimitive{preset_shape("foldedCorner")})),
     {{"#808080", false, true}, {"#666666", false, true}, {"none", true, false}});
  // The lighter part moves a fifth of the way to white: 128 + 127 * 0.2 = 153.4, which gives 0x99.
  eq(summarize(shape_resolve_geometry_outline(DisplayPrimitive{preset_shape("cube")})),
     {{"#808080", false, true}, {"#666666", false, true}, {"#999999", false, true}, {"none", true, false}});
  // The arc arrives drawn as the fallback rectangle and leaves with its own sub-paths.
  ShapePrimitive arc = preset_shape("arc");
  EXPECT_TRUE(arc.geometryFallback);
  EXPECT_EQ(shape_resolve_geometry_outline(DisplayPrimitive{arc}).size(), 2u);
  // A zero height is evaluated as a square box.
  ShapePrimitive flat = preset_shape("cube");
  // Only the box changes; the stored path stays that of the square. Comparing entry 1 therefore
  // shows that the sub-paths are evaluated again from the box.
  flat.box.h = 0;
  ShapePrimitive square = preset_shape("cube");
  EXPECT_EQ(shape_resolve_geometry_outline(DisplayPrimitive{flat})[1].primitive.shape()->path,
            shape_resolve_geometry_outline(DisplayPrimitive{square})[1].primitive.shape()->path);
}

// When a shape splits in two, the first primitive holds the shadow for both, with one layer per
// sub-path. The second has no shadow of its own, otherwise the shadow would be painted twice.
TEST(OutlineResolve, ShadowLayersGoToTheFirstPrimitive) {
  ShapePrimitive cloud = preset_shape("cloudCallout");
  cloud.shadow = DisplayShadow{"#000000", {}, 0, 0, 4, 1, 1};
  std::vector<ResolvedOutlineEntry> out = shape_resolve_geometry_outline(DisplayPrimitive{cloud});
  ASSERT_EQ(out.size(), 2u);
  // These references point into out, so they must not be used after out is assigned again below.
  const ShapePrimitive& first = *out[0].primitive.shape();
  ASSERT_TRUE(first.shadow);
  ASSERT_EQ(first.shadow->paths.size(), 2u);
  EXPECT_TRUE(first.shadow->paths[0].fill);
  EXPECT_TRUE(first.shadow->paths[0].stroke);
  EXPECT_FALSE(first.shadow->paths[1].fill);
  EXPECT_TRUE(first.shadow->paths[1].stroke);
  EXPECT_EQ(first.shadow->paths[0].stroke->join, "round");
  const ShapePrimitive& second = *out[1].primitive.shape();
  EXPECT_FALSE(second.fill);
  EXPECT_FALSE(second.shadow);
  EXPECT_FALSE(out[1].pictureFillApplies);

  // A shape that resolves to a single primitive keeps its shadow without layers. The shadow copied
  // from cloud still has no paths, because the resolver worked on a copy of cloud.
  ShapePrimitive swoosh = preset_shape("swooshArrow");
  swoosh.shadow = cloud.shadow;
  out = shape_resolve_geometry_outline(DisplayPrimitive{swoosh});
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(out[0].primitive.shape()->shadow);
  EXPECT_TRUE(out[0].primitive.shape()->shadow->paths.empty());
  EXPECT_FALSE(out[0].primitive.shape()->geometryFallback);
}

// Results are rounded and written in lower case: 11 * 0.8 = 8.8 becomes 09. Alpha digits are
// carried over exactly, including their case, as in "aB". Text that is not six or eight hex digits
// after the # stays untouched; the last case has the right byte length but ends in bytes that are
// not hex digits.
TEST(OutlineResolve, ShadeColorText) {
  using geometry::PresetPathFill;
  struct Case {
    PresetPathFill mode;
    std::string in, out;
  };
  const Case cases[] = {
      {PresetPathFill::darkenLess, "#FFFFFF80", "#cccccc80"}, {PresetPathFill::darkenLess, "#0A0B0C", "#08090a"},
      {PresetPathFill::lightenLess, "#000000", "#333333"},   {PresetPathFill::lightenLess, "#FFFFFF", "#ffffff"},
      {PresetPathFill::lightenLess, "#808080", "#999999"},   {PresetPathFill::darkenLess, "#FFF", "#FFF"},
      {PresetPathFill::darkenLess, "#GG0000", "#GG0000"},    {PresetPathFill::darkenLess, "red", "red"},
      {PresetPathFill::darkenLess, "#FFFFFFaB", "#ccccccaB"}, {PresetPathFill::darkenLess, "#FFFF\xc3\xa9", "#FFFF\xc3\xa9"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    shade_color_text(c.mode, text);
    EXPECT_EQ(text, c.out) << c.in;
  }
  // The second argument counts pairs, not characters: pair 1 of "0aFf" is "Ff". A half pair or a
  // non-hex digit gives no value.
  EXPECT_EQ(parse_hex_pair("0aFf", 1), 0xFF);
  EXPECT_FALSE(parse_hex_pair("0aF", 1));
  EXPECT_FALSE(parse_hex_pair("g0", 0));
}

TEST(ShapeEmit, CustomPathsEachBecomeAPrimitive) {
  model::PptxPackage p = testing::small_package();
  SceneBuilder scene;
  scene.package = &p;
  ShapePrimitive s = preset_shape("custom");
  s.shadow = DisplayShadow{"#000000", {}, 0, 0, 4, 1, 1};
  using C = model::GeometryPathCommand;
  // The second path sets both flags, and its primitive is expected to have neither fill nor
  // stroke. The shadow stays with the first.
  const std::vector<model::CustomGeometryPath> paths = {
      {{C{C::Move{0, 0}}, C{C::Line{1, 1}}}, false, false},
      {{C{C::Move{0, 1}}, C{C::Line{1, 0}}}, true, true},
  };
  ASSERT_TRUE(scene_emit_shape(scene, s, paths, nullptr));
  ASSERT_EQ(scene.primitives.size(), 2u);
  EXPECT_EQ(scene.primitives[0].shape()->path, paths[0].commands);
  EXPECT_TRUE(scene.primitives[0].shape()->shadow);
  const ShapePrimitive& second = *scene.primitives[1].shape();
  EXPECT_FALSE(second.fill || second.stroke || second.shadow);
  EXPECT_EQ(scene.shapeCount, 1u);  // one extra primitive; the first was counted by the walk

  // Past the budget the emission stops and keeps what it appended.
  scene.primitives.clear();
  // The first primitive is not counted here, so it still fits at the limit. The second needs one
  // more count and fails.
  scene.shapeCount = kMaxSceneShapes;
  SceneStatus status = scene_emit_shape(scene, s, paths, nullptr);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "render resource limit exceeded: more than 20000 shapes");
  EXPECT_EQ(scene.primitives.size(), 1u);
}

TEST(ShapeEmit, PictureFillBecomesAnImage) {
  model::PptxPackage p = testing::small_package();
  model::MediaPart media;
  media.partPath = "/ppt/media/image1.png";
  media.bytes = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 9, 'p', 'H', 'Y', 's',
                 0, 0, 0x1E, 0x3C, 0, 0, 0x1E, 0x3C, 1, 0, 0, 0, 0};  // 7740 px/m: 196.6 dpi
  p.media.push_back(media);
  SceneBuilder scene;
  scene.package = &p;
  model::PictureFill fill;
  fill.mediaPartPath = media.partPath;
  fill.tile = model::PictureTile{1, 2};
  ShapePrimitive rect = preset_shape("rect");
  ASSERT_TRUE(scene_emit_shape(scene, rect, {}, &fill));
  const ImagePrimitive* image = scene.primitives[0].image();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->assetId, media.partPath);
  EXPECT_FALSE(image->path);
  EXPECT_TRUE(image->stroke);
  ASSERT_TRUE(image->tile);
  // The tile scale is multiplied by 96 / dpi: 7740 * 0.0254 is about 196.6 dpi, so 1 becomes
  // roughly 0.488 and 2 roughly 0.977.
  EXPECT_FLOAT_EQ(image->tile->scaleX, static_cast<float>(96.0 / (7740 * 0.0254)));
  EXPECT_FLOAT_EQ(image->tile->scaleY, 2 * static_cast<float>(96.0 / (7740 * 0.0254)));

  // At 192 dpi the factor is 0.5, turning the tile {1, 2} into {0.5, 1}. Unlike the rectangle, the
  // ellipse keeps its path on the image, since its box alone does not describe the outline.
  DisplayPrimitive ellipse = scene_picture_fill_image(DisplayPrimitive{preset_shape("ellipse")}, &fill, 192.0);
  ASSERT_TRUE(ellipse.image());
  EXPECT_TRUE(ellipse.image()->path);
  EXPECT_EQ(ellipse.image()->tile, (DisplayTile{0.5f, 1.0f}));
  // Without a usable resolution the tile keeps its scale.
  EXPECT_EQ(scene_picture_fill_image(DisplayPrimitive{rect}, &fill, 1.0).image()->tile, (DisplayTile{1, 2}));
  // The fold of a folded corner keeps the picture; its outline does not take it.
  scene.primitives.clear();
  ASSERT_TRUE(scene_emit_shape(scene, preset_shape("foldedCorner"), {}, &fill));
  ASSERT_EQ(scene.primitives.size(), 3u);
  EXPECT_TRUE(scene.primitives[0].image());
  EXPECT_TRUE(scene.primitives[1].image());
  EXPECT_TRUE(scene.primitives[2].shape());
}

}  // namespace
}  // namespace qp::render
