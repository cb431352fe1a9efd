/*
 * Checks how model shapes and snapshot records become primitives on a SceneBuilder. A test points
 * a builder at the first slide, layout and master of a small package, walks shapes and reads back
 * scene.primitives or scene.shapeCount. Model nodes get a key from the caller, which ends up as
 * the shape id, while records bring their own id and may take missing values from a source node or
 * a layout placeholder. Both walks append to one list, so indexes follow the order of the calls.
 */
#include "render/scene_shape_walk.h"

#include <gtest/gtest.h>

#include "render/scene_fixture.h"

namespace qp::render {
namespace {

using namespace testing;

// The builder keeps addresses inside p, so p must outlive it, and its slide, layout and master
// must not move meanwhile. Tests that add shapes to p do so before building the scene.
SceneBuilder builder_for(const model::PptxPackage& p) {
  SceneBuilder scene;
  scene.package = &p;
  scene.theme = p.themes[0].theme;
  scene.formatScheme = p.themes[0].formatScheme;
  scene.slide = &p.slides[0];
  scene.layout = &p.layouts[0];
  scene.master = &p.masters[0];
  return scene;
}

model::ShapeNode group_node(uint32_t id, model::ShapeTransform t, std::vector<model::ShapeNode> children) {
  model::GroupShape g;
  g.common.id = id;
  g.common.name = "group";
  g.common.transform = t;
  g.children = std::move(children);
  return model::ShapeNode(std::move(g));
}

// The group maps a 4000 by 4000 child space starting at (1000, 2000) onto 200 by 100 px at (100,
// 50), so one child unit is 0.05 px across and 0.025 px down. Child a, 2000 by 1000 units at the
// origin of that space, becomes 100 by 25 px at (100, 50).
TEST(ShapeWalk, GroupsScaleTheirChildrenButPassNoRotationOn) {
  const model::PptxPackage p = small_package();
  SceneBuilder scene = builder_for(p);
  model::ShapeTransform t = xfrm(9525 * 100, 9525 * 50, 9525 * 200, 9525 * 100, 90.0);
  t.childX = 1000, t.childY = 2000, t.childWidth = 4000, t.childHeight = 4000;
  model::ShapeNode hidden = rect_node(9, "hidden");
  hidden.common().hidden = true;
  model::ShapeNode group =
      group_node(1, t, {rect_node(2, "a", 1000, 2000, 2000, 1000), hidden, rect_node(3, "c", 3000, 4000, 1000, 2000)});
  ASSERT_TRUE(scene_walk_model_shape(scene, group, "layout:" + kLayoutPath + ":4"));
  ASSERT_EQ(scene.primitives.size(), 2u);
  const PrimitiveBox& a = scene.primitives[0].box();
  EXPECT_EQ(a.shapeId, "layout:" + kLayoutPath + ":4:0");
  EXPECT_FLOAT_EQ(a.x, 100);
  EXPECT_FLOAT_EQ(a.y, 50);
  EXPECT_FLOAT_EQ(a.w, 100);
  EXPECT_FLOAT_EQ(a.h, 25);
  EXPECT_EQ(a.transform, DisplayTransform{});
  const PrimitiveBox& c = scene.primitives[1].box();
  // The suffix is the index in the group's child list, and the hidden child at index 1 still holds
  // its place.
  EXPECT_EQ(c.shapeId, "layout:" + kLayoutPath + ":4:2");
  EXPECT_FLOAT_EQ(c.x, 200);
  EXPECT_FLOAT_EQ(c.y, 100);
  EXPECT_EQ(scene.shapeCount, 4u);  // the group, both shapes and the hidden one
}

TEST(ShapeWalk, GroupWithoutChildExtentPlacesChildrenOnTheSlide) {
  const model::PptxPackage p = small_package();
  SceneBuilder scene = builder_for(p);
  // With no child extent there is no ratio to scale by. The child's 10 and 20 px are read as slide
  // positions, and the group's own offset of 100 px is not added.
  model::ShapeTransform t = xfrm(9525 * 100, 9525 * 100, 0, 0);
  ASSERT_TRUE(scene_walk_model_shape(scene, group_node(1, t, {rect_node(2, "a", 9525 * 10, 9525 * 20)}), "k"));
  ASSERT_EQ(scene.primitives.size(), 1u);
  EXPECT_FLOAT_EQ(scene.primitives[0].box().x, 10);
  EXPECT_FLOAT_EQ(scene.primitives[0].box().y, 20);
}

TEST(ShapeWalk, HiddenGroupTakesOneUnitAndHidesItsDescendants) {
  const model::PptxPackage p = small_package();
  SceneBuilder scene = builder_for(p);
  model::ShapeNode group = group_node(1, {}, {rect_node(2, "a"), rect_node(3, "b")});
  group.common().hidden = true;
  ASSERT_TRUE(scene_walk_model_shape(scene, group, "k"));
  EXPECT_TRUE(scene.primitives.empty());
  // A visible group would cost three units here; the walk stops at the hidden group, so its two
  // children are not counted.
  EXPECT_EQ(scene.shapeCount, 1u);
}

TEST(ShapeWalk, DeepGroupsWalkWithoutRecursion) {
  const model::PptxPackage p = small_package();
  SceneBuilder scene = builder_for(p);
  model::ShapeNode node = rect_node(1, "leaf");
  // Each turn moves the previous node into a new group before node is overwritten, giving 5000
  // nested groups around one leaf. A walk that recursed once per level would need stack in
  // proportion to that depth.
  for (int i = 0; i < 5000; ++i) {
    model::GroupShape g;
    g.children.push_back(std::move(node));
    node = model::ShapeNode(std::move(g));
  }
  ASSERT_TRUE(scene_walk_model_shape(scene, node, "k"));
  EXPECT_EQ(scene.primitives.size(), 1u);
  EXPECT_EQ(scene.shapeCount, 5001u);
}

TEST(ShapeWalk, SnapshotPlaceholderTakesItsBoxFromTheChain) {
  model::PptxPackage p = small_package();
  model::ShapeNode layout_title = placeholder_node(7, "title", 9525 * 10, 9525 * 20, 9525 * 300, 9525 * 40);
  layout_title.common().transform.rotationDeg = 45;
  layout_title.common().transform.flipH = true;
  p.layouts[0].shapes.push_back(layout_title);
  // The slide's node has zero size, so it can't supply a box, and the search goes on to the
  // layout's title, which also matches the record's ctrTitle.
  model::ShapeNode source = placeholder_node(3, "title", 0, 0, 0, 0);
  p.slides[0].shapes.push_back(source);

  deck::ShapeSnapshot r = record("slide:0:shape:0", 3, 0, 0, 0, 0);
  r.placeholder = model::Placeholder{"ctrTitle", {}, {}, {}};
  r.rotationDeg = 10;
  {
    SceneBuilder scene = builder_for(p);
    ASSERT_TRUE(scene_walk_snapshot_shape(scene, r));
    ASSERT_FALSE(scene.primitives.empty());
    const PrimitiveBox& b = scene.primitives[0].box();
    EXPECT_EQ(b.objectId, 3u);
    EXPECT_EQ(b.shapeId, "slide:0:shape:0");
    EXPECT_FLOAT_EQ(b.x, 10);
    EXPECT_FLOAT_EQ(b.w, 300);
    // Rotation and flip come from the layout along with the box, so 45 degrees wins over the
    // record's 10.
    EXPECT_EQ(b.transform, (DisplayTransform{45, true, false}));  // the source transform is all default
  }
  // A source node with a size of its own supplies the box; the record keeps its rotation.
  p.slides[0].shapes[0].common().transform = xfrm(9525, 9525, 9525 * 5, 9525 * 6, 30);
  {
    SceneBuilder scene = builder_for(p);
    ASSERT_TRUE(scene_walk_snapshot_shape(scene, r));
    const PrimitiveBox& b = scene.primitives[0].box();
    EXPECT_FLOAT_EQ(b.w, 5);
    EXPECT_EQ(b.transform, (DisplayTransform{10, false, false}));
  }
}

TEST(ShapeWalk, RecordWithoutSourceUsesItsOwnValuesAndPlaceholders) {
  model::PptxPackage p = small_package();
  model::ShapeNode layout_body = placeholder_node(7, "body", 0, 0, 9525, 9525);
  model::OuterShadow shadow;
  shadow.color = rgb("000000");
  // 38100 EMU / 9525 = 4 px, and 5400000 / 60000 = 90 degrees, which points straight down; hence
  // the dy of 4 at the end.
  shadow.distance = 38100;
  shadow.direction = 5400000;
  layout_body.shape()->effects = model::ShapeEffects{shadow};
  layout_body.shape()->fill = solid("00FF00");
  p.layouts[0].shapes.push_back(layout_body);

  deck::ShapeSnapshot plain = record("new");
  plain.fill = solid("FF0000");
  deck::ShapeSnapshot ph = record("new ph");
  ph.placeholder = model::Placeholder{"body", {}, {}, {}};
  SceneBuilder scene = builder_for(p);
  ASSERT_TRUE(scene_walk_snapshot_shape(scene, plain));
  ASSERT_TRUE(scene_walk_snapshot_shape(scene, ph));
  ASSERT_EQ(scene.primitives.size(), 2u);
  const ShapePrimitive* a = scene.primitives[0].shape();
  const ShapePrimitive* b = scene.primitives[1].shape();
  EXPECT_EQ(a->box.objectId, 0u);
  EXPECT_EQ(solid_color(a->fill), "#FF0000");
  EXPECT_FALSE(a->shadow);
  // The record has no fill of its own, so both the green and the shadow come from the layout's
  // body placeholder.
  EXPECT_EQ(solid_color(b->fill), "#00FF00");
  ASSERT_TRUE(b->shadow);
  EXPECT_FLOAT_EQ(b->shadow->dy, 4);
}

TEST(ShapeWalk, ShadowNeedsAPaintStrokeOrPictureFillOnShapes) {
  model::PptxPackage p = small_package();
  model::OuterShadow shadow;
  shadow.color = rgb("000000");
  model::ShapeNode bare = rect_node(1, "bare");
  bare.shape()->effects = model::ShapeEffects{shadow};
  model::ShapeNode filled = bare;
  filled.shape()->fill = solid("FFFFFF");
  SceneBuilder scene = builder_for(p);
  ASSERT_TRUE(scene_walk_model_shape(scene, bare, "a"));
  ASSERT_TRUE(scene_walk_model_shape(scene, filled, "b"));
  EXPECT_FALSE(scene.primitives[0].shape()->shadow);
  EXPECT_TRUE(scene.primitives[1].shape()->shadow);
}

TEST(ShapeWalk, TextFollowsItsShapeWithInheritedStoryKey) {
  model::PptxPackage p = small_package();
  model::ShapeNode node = rect_node(1, "text");
  node.shape()->text = model::TextBody{};
  SceneBuilder scene = builder_for(p);
  ASSERT_TRUE(scene_walk_model_shape(scene, node, "layout:" + kLayoutPath + ":2"));
  ASSERT_EQ(scene.primitives.size(), 2u);
  EXPECT_TRUE(scene.primitives[0].shape());
  // A body without paragraphs still reaches text layout and gives a text box.
  const auto* box = std::get_if<TextBoxPrimitive>(&scene.primitives[1].value);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->storyId, "inherited:layout:" + kLayoutPath + ":2");

  deck::ShapeSnapshot frame = record("frame");
  frame.kind = deck::ShapeKind::GraphicFrame;
  frame.textStories = {deck::StorySnapshot{"story:frame:0", 1, {}}};
  deck::ShapeSnapshot picture = record("pic");
  picture.kind = deck::ShapeKind::Picture;
  picture.textStories = frame.textStories;
  // box points into this list and is invalid after the clear, so its checks have to come first.
  scene.primitives.clear();
  ASSERT_TRUE(scene_walk_snapshot_shape(scene, frame));
  EXPECT_EQ(scene.primitives.size(), 1u);
  ASSERT_TRUE(scene_walk_snapshot_shape(scene, picture));
  // The frame added one primitive although it has a story; the picture adds two with the same
  // story, taking the list from one to three.
  EXPECT_EQ(scene.primitives.size(), 3u);
}

}  // namespace
}  // namespace qp::render
