/*
 * Renders whole slides and checks what is decided above the single shape: slide size, background,
 * layout and master shapes, the shape limit and the colour map. The tests change a small package
 * and render a snapshot with it, so the package supplies what is inherited and the snapshot the
 * slide's own shapes. render_ok serves where success is expected; the limit test calls the entry
 * point itself, since it has to look at the error.
 */
#include "render/scene.h"

#include <gtest/gtest.h>

#include "render/scene_fixture.h"

namespace qp::render {
namespace {

using namespace testing;

// 12700 EMU make a point and a point is 96/72 px: 12192000 EMU is 960 pt, or 1280 px. 9144001
// rounds back to 720 pt and still gives 960 px, while 9525 EMU is 0.75 pt, rounds up to 1 pt and
// gives 1.3333334 px.
TEST(SceneEntry, SlideSizeIsRoundedToWholePointsFirst) {
  struct Case {
    int64_t emu;
    float px;
  };
  for (const Case& c : {Case{12192000, 1280}, Case{6858000, 720}, Case{9144000, 960}, Case{9144001, 960},
                        Case{9525, 1.3333334f}, Case{0, 0}}) {
    EXPECT_EQ(scene_slide_pixels(c.emu), c.px) << c.emu;
  }
  const DisplayList list = render_ok(small_package(), snapshot_of());
  EXPECT_EQ(list.width, 1280);
  EXPECT_EQ(list.height, 720);
  EXPECT_EQ(list.contractVersion, 2u);
}

TEST(SceneEntry, BackgroundComesFromTheFirstLevelThatHasOne) {
  struct Case {
    const char* what;
    std::optional<model::ShapeFill> slide, layout, master;
    std::string expected;
  };
  // A level counts as having a background even if that fill draws nothing, so a fully transparent
  // or none fill on the slide ends the search and leaves white. An alpha of 0.5 is 127.5 out of
  // 255 and rounds up to hex 80.
  const Case cases[] = {
      {"nothing anywhere", {}, {}, {}, "#ffffff"},
      {"slide", solid("FF0000"), solid("00FF00"), {}, "#FF0000"},
      {"layout", {}, solid("00FF00"), solid("0000FF"), "#00FF00"},
      {"master", {}, {}, solid("0000FF"), "#0000FF"},
      {"transparent slide hides the layout", solid("FF0000", 0.0), solid("00FF00"), {}, "#ffffff"},
      {"half transparent", solid("FF0000", 0.5), {}, {}, "#FF000080"},
      {"none fill", model::ShapeFill{model::FillType::None, {}, {}}, solid("00FF00"), {}, "#ffffff"},
  };
  for (const Case& c : cases) {
    model::PptxPackage p = small_package();
    p.slides[0].background = c.slide;
    p.layouts[0].background = c.layout;
    p.masters[0].background = c.master;
    const DisplayList list = render_ok(p, snapshot_of());
    EXPECT_EQ(solid_color(list.background), c.expected) << c.what;
  }
}

TEST(SceneEntry, BackgroundReferenceUsesTheThemeBackgroundStyles) {
  model::PptxPackage p = small_package();
  model::ThemePart& theme = p.themes[0];
  theme.formatScheme.backgroundFills = {solid("111111"), model::ShapeFill{model::FillType::Solid, model::ColorValue{}, {}},
                                        model::ShapeFill{model::FillType::Picture, {}, {}}};
  model::PictureFill picture;
  picture.relationshipId = "rId1";
  picture.mediaPartPath = "/ppt/media/image1.png";
  picture.tile = model::PictureTile{1, 1};
  // Lies parallel to backgroundFills: the picture sits at the index of the Picture fill.
  theme.backgroundPictures = {std::nullopt, std::nullopt, picture};
  model::ColorValue phClr;
  phClr.themeColor = "phClr";
  theme.formatScheme.backgroundFills[1]->color = phClr;

  // Background styles are counted from 1001, so 1002 picks entry 1, whose phClr takes the colour
  // given in the reference.
  p.masters[0].backgroundReference = model::StyleReference{1002, rgb("123456")};
  DisplayList list = render_ok(p, snapshot_of());
  EXPECT_EQ(solid_color(list.background), "#123456");
  EXPECT_TRUE(list.primitives.empty());

  // Reference 1003: a picture style draws the picture first, over the whole slide, with its
  // tile scaled by the resolution stored in the media (192 dpi halves it).
  p.masters[0].backgroundReference = model::StyleReference{1003, rgb("123456")};
  model::MediaPart media;
  media.partPath = "/ppt/media/image1.png";
  media.bytes = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 9, 'p', 'H', 'Y', 's',
                 0, 0, 0x1E, 0x24, 0, 0, 0x1E, 0x24, 1, 0, 0, 0, 0};  // 7716 px/m
  p.media.push_back(media);
  list = render_ok(p, snapshot_of());
  ASSERT_EQ(list.primitives.size(), 1u);
  const ImagePrimitive* image = list.primitives[0].image();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->name, "Background");
  EXPECT_EQ(image->box, (PrimitiveBox{0, std::nullopt, 0, 0, 1280, 720, {}}));
  EXPECT_EQ(image->assetId, "/ppt/media/image1.png");
  ASSERT_TRUE(image->tile);
  // 7716 * 0.0254 is about 195.99 px per inch, so the scale is about 0.49.
  EXPECT_FLOAT_EQ(image->tile->scaleX, static_cast<float>(96.0 / (7716 * 0.0254)));
}

TEST(SceneEntry, ShowMasterShapesAndPlaceholderTemplates) {
  model::PptxPackage p = small_package();
  p.masters[0].shapes = {placeholder_node(2, "title", 0, 0, 100, 100), rect_node(3, "master rect")};
  p.layouts[0].shapes = {rect_node(4, "layout rect"), placeholder_node(5, "body", 0, 0, 100, 100)};
  p.masters[0].shapes[1].shape()->fill = solid("FF0000");
  p.layouts[0].shapes[0].shape()->fill = solid("00FF00");
  struct Case {
    bool slide, layout;
    std::vector<std::string> keys;
  };
  // The slide's flag removes layout and master shapes together; the layout's flag removes only the
  // master's. Placeholders are templates and are not drawn, but the numbers in the keys still
  // count them: the master's rectangle keeps index 1.
  const Case cases[] = {
      {true, true, {"master:" + kMasterPath + ":1", "layout:" + kLayoutPath + ":0"}},
      {true, false, {"layout:" + kLayoutPath + ":0"}},
      {false, true, {}},
  };
  for (const Case& c : cases) {
    p.slides[0].showMasterShapes = c.slide;
    p.layouts[0].showMasterShapes = c.layout;
    const DisplayList list = render_ok(p, snapshot_of());
    std::vector<std::string> keys;
    for (const DisplayPrimitive& prim : list.primitives) keys.push_back(prim.box().shapeId.value_or("?"));
    EXPECT_EQ(keys, c.keys) << c.slide << c.layout;
  }
}

TEST(SceneEntry, ShapeBudgetAllowsTwentyThousandShapes) {
  model::PptxPackage p = small_package();
  // 19999 visible shapes and one hidden make exactly 20000, which is allowed. The hidden one uses
  // a unit but adds no primitive; the next record is number 20001 and fails the render.
  std::vector<deck::ShapeSnapshot> shapes(19999, record("s"));
  shapes[0].hidden = false;
  deck::ShapeSnapshot hidden = record("h");
  hidden.hidden = true;
  shapes.push_back(hidden);
  SceneResult<DisplayList> ok = render_slide_display_list(SceneEngine{}, p, snapshot_of(shapes));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->primitives.size(), 19999u);
  shapes.push_back(record("one more"));
  SceneResult<DisplayList> over = render_slide_display_list(SceneEngine{}, p, snapshot_of(shapes));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "render resource limit exceeded: more than 20000 shapes");
}

TEST(SceneEntry, ColourMapOverrideAppliesToSchemeColours) {
  model::PptxPackage p = small_package();
  // The override is keyed by the long name text1 while the colour says tx1, so the two names must
  // be matched before the map can apply. The expected 4472C4 is the theme's accent1.
  p.slides[0].colorMapOverride = model::ColorMap{{"text1", "accent1"}};
  model::ColorValue tx1;
  tx1.themeColor = "tx1";
  p.slides[0].background = model::ShapeFill{model::FillType::Solid, tx1, std::nullopt};
  EXPECT_EQ(solid_color(render_ok(p, snapshot_of()).background), "#4472C4");
}

}  // namespace
}  // namespace qp::render
