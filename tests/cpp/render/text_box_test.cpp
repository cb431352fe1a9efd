/*
 * Checks how a text box is laid out inside a scene node: insets, rotation, anchoring, autofit
 * scale, wrapping, the line limit and text shadows. Each layout test builds a body with text_of
 * and passes it to lay, which runs layout_text_box on the fixture's scene. The outcome is then
 * read in two places, the returned layout and the primitive appended to the scene, which last()
 * fetches. Since the scene outlives a single lay call within a test, primitives and the line total
 * carry over from one call to the next.
 */
#include "render/text_box.h"

#include <gtest/gtest.h>

#include "text_scene_fixture.h"

namespace qp::render {
namespace {

class TextBox : public testing::TextScene {
 protected:
  static model::TextBody text_of(std::vector<std::string> paragraphs) {
    model::TextBody b;
    for (std::string& t : paragraphs) {
      model::TextParagraph p;
      model::TextRun r;
      r.text = std::move(t);
      r.properties.fontSizePt = 18;
      p.runs.push_back(std::move(r));
      b.paragraphs.push_back(std::move(p));
    }
    return b;
  }
  SceneResult<TextBoxLayout> lay(const model::TextBody& own, SceneNodeBox node = {},
                                 const model::TextBody* layout = nullptr) {
    // A zero width stands for "no box given", so a test that wants its own box must give it a
    // nonzero width.
    if (node.w == 0) {
      node.x = 10;
      node.y = 20;
      node.w = 300;
      node.h = 100;
    }
    node.key = "shape";
    TextBoxRequest r;
    r.node = node;
    r.storyId = "story";
    r.body = &own;
    // The order matters: a field set on the shape's own body wins, and one left unset is looked up
    // in the layout body.
    r.bodyChain = {&own, layout, nullptr};
    return layout_text_box(scene, r);
  }
  // Valid only after a successful lay, because a failed one appends nothing and this would return
  // an earlier box.
  const TextBoxPrimitive& last() { return std::get<TextBoxPrimitive>(scene.primitives.back().value); }
};

TEST_F(TextBox, InsetsResolveFieldByField) {
  model::TextBody own = text_of({"Hello"});
  auto r = lay(own);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Unset insets fall back to 91440 EMU at the left and 45720 at the top; at 9525 EMU per pixel
  // that is 9.6 and 4.8.
  EXPECT_FLOAT_EQ(r->lines[0].x, 10 + 9.6f);
  EXPECT_FLOAT_EQ(r->lines[0].y, 20 + 4.8f);
  // An explicit zero counts as set, so x is 10 + 0, while the unset top inset comes from the
  // layout: 20 + 10 = 30.
  own.insetLeft = 0;
  model::TextBody layout;
  layout.insetTop = 9525 * 10;
  r = lay(own, {}, &layout);
  EXPECT_FLOAT_EQ(r->lines[0].x, 10.0f);
  EXPECT_FLOAT_EQ(r->lines[0].y, 30.0f);
  EXPECT_EQ(last().storyId, "story");
  EXPECT_EQ(last().box.shapeId, "shape");
}

TEST_F(TextBox, VerticalTextAndRotation) {
  model::TextBody own = text_of({"Up"});
  own.vertical = "vert";
  own.insetTop = 0;
  auto r = lay(own, {0, "", "", 0, 0, 200, 100});
  ASSERT_TRUE(r.ok());
  // The 200x100 box keeps its centre (100, 50) while its sides swap, giving x = 100 - 50 and y =
  // 50 - 100.
  EXPECT_EQ((std::array<float, 4>{r->x, r->y, r->w, r->h}), (std::array<float, 4>{50, -50, 100, 200}));
  EXPECT_FLOAT_EQ(r->rotationDeg, 90.0f);
  EXPECT_FLOAT_EQ(r->lines[0].x, 50.0f);  // the model's top inset is now the left one
  own.vertical = "horz";
  SceneNodeBox turned{0, "", "", 0, 0, 200, 100, -30};
  EXPECT_FLOAT_EQ(lay(own, turned)->rotationDeg, -30.0f);
  turned.flipV = true;
  // A vertical flip turns the text by half a turn, -30 + 180 = 150, and the primitive's own flip
  // is cleared so that it isn't applied twice.
  EXPECT_FLOAT_EQ(lay(own, turned)->rotationDeg, 150.0f);
  EXPECT_FALSE(last().box.transform.flipV);
  struct Case {
    const char* v;
    uint8_t kind;
  } kinds[] = {{"eaVert", 1}, {"vert270", 2}, {"mongolianVert", 3}, {"wordArtVertRtl", 4}, {"Vert", 0}};
  // Matching is case-sensitive: "Vert" yields 0.
  for (const Case& c : kinds) EXPECT_EQ(text_vertical_kind(std::string(c.v)), c.kind) << c.v;
}

TEST_F(TextBox, AnchoringAndOverflow) {
  model::TextBody own = text_of({"one", "two", "three", "four", "five"});
  own.anchor = "ctr";
  SceneNodeBox small{0, "", "", 0, 0, 300, 40};
  auto r = lay(own, small);
  ASSERT_TRUE(r.ok());
  EXPECT_LT(r->lines[0].y, 0.0f);  // rises above the box by half the excess
  EXPECT_TRUE(r->overflow);
  own.verticalOverflow = model::TextOverflow::Clip;
  // With vertical clipping, text too tall for the box starts at the top inset instead of rising
  // above it.
  EXPECT_FLOAT_EQ(lay(own, small)->lines[0].y, 4.8f);
  own.verticalOverflow.reset();
  own.anchor = "b";
  own.horizontalOverflow = model::TextOverflow::Clip;
  r = lay(own, small);
  // Horizontal clipping alone pins the text the same way, though the primitive still reports the
  // bottom anchor.
  EXPECT_FLOAT_EQ(r->lines[0].y, 4.8f);
  EXPECT_FALSE(r->overflow);
  EXPECT_EQ(last().anchor, TextAnchor::Bottom);
}

TEST_F(TextBox, AutofitScaleAndRunSummaries) {
  model::TextBody own = text_of({"Scaled"});
  struct Case {
    std::optional<double> scale;
    // 18 * 0.55 = 9.9 is reported as 10. A scale of 0.01 would give 0.18 but reports 2, so a lower
    // bound applies.
    float reported;
  } cases[] = {{0.55, 10}, {0.01, 2}, {std::nullopt, 18}};
  for (const Case& c : cases) {
    own.autofit = model::TextAutofit{model::TextAutofit::Type::Normal, c.scale, std::nullopt};
    ASSERT_TRUE(lay(own).ok());
    EXPECT_FLOAT_EQ(last().paragraphs[0].runs[0].fontSizePt, c.reported);
  }
  // The scale counts only for Normal autofit; here 0.5 is ignored.
  own.autofit = model::TextAutofit{model::TextAutofit::Type::Shape, 0.5, std::nullopt};
  ASSERT_TRUE(lay(own).ok());
  EXPECT_FLOAT_EQ(last().paragraphs[0].runs[0].fontSizePt, 18.0f);
}

TEST_F(TextBox, WrapComesFromTheLayoutBody) {
  model::TextBody own = text_of({"a sentence long enough to wrap in a narrow box"});
  model::TextBody layout;
  SceneNodeBox narrow{0, "", "", 0, 0, 80, 100};
  EXPECT_GT(lay(own, narrow, &layout)->lines.size(), 1u);
  layout.wrap = false;
  EXPECT_EQ(lay(own, narrow, &layout)->lines.size(), 1u);
}

TEST_F(TextBox, SlideLineBudget) {
  model::TextBody own = text_of({"x"});
  // One line below the limit: the first box brings the total to exactly 100000 and passes, the
  // second is refused before its primitive is added.
  scene.textLineTotal = 99999;
  ASSERT_TRUE(lay(own).ok());
  const size_t before = scene.primitives.size();
  auto r = lay(own);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "render resource limit exceeded: more than 100000 text lines");
  EXPECT_EQ(scene.primitives.size(), before);
}

TEST_F(TextBox, NoFontsFailWithTheSlideTextMessage) {
  scene.engine.fonts = nullptr;
  auto r = lay(text_of({"x"}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "no font has been registered for slide text");
}

TEST_F(TextBox, TextShadowFromTheFirstEffectsRecord) {
  model::OuterShadow shadow;
  shadow.color = model::ColorValue{};
  shadow.color->rgb = "000000";
  shadow.distance = 38100;
  model::TextBody own = text_of({"a", "b"});
  // An empty effects record still counts as the first one, so it hides the shadow on the second
  // paragraph.
  own.paragraphs[0].runs[0].properties.effects = model::ShapeEffects{};
  own.paragraphs[1].runs[0].properties.effects = model::ShapeEffects{shadow};
  ASSERT_TRUE(lay(own).ok());
  EXPECT_FALSE(last().textShadow);
  model::TextBody layout;
  layout.listStyle.resize(9);
  // The list style's record is consulted ahead of the runs', so its shadow shows although the
  // first run still holds the empty record.
  layout.listStyle[0].defaultRun = model::RunProperties{};
  layout.listStyle[0].defaultRun->effects = model::ShapeEffects{shadow};
  ASSERT_TRUE(lay(own, {}, &layout).ok());
  EXPECT_TRUE(last().textShadow);
}

}  // namespace
}  // namespace qp::render
