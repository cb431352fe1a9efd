/*
 * Checks how fill and outline are resolved over a chain of shapes and then turned into paints and
 * strokes. A chain runs from the nearest shape to the farthest and may contain null entries. The
 * style functions pick or merge the model values and the scene functions convert the result to
 * colours and pixels, so several tests pass one straight into the other. Line ends, geometry and
 * gradients are checked on the scene functions alone.
 */
#include "render/shape_style.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/scene_builder.h"
#include "render/scene_fixture.h"
#include "render/shape_emit.h"
#include "style/shape_style.h"

namespace qp::render {
namespace {

using namespace testing;

const model::Theme kStyleTheme = style::theme_default();

// Without a hex value the colour stays unset, which lets a chain supply it; an unset width works
// the same way.
model::ShapeOutline line(std::optional<std::string> hex, std::optional<double> width = std::nullopt) {
  model::ShapeOutline o;
  if (hex) o.color = rgb(*hex);
  o.width = width;
  return o;
}

model::ShapeNode styled(std::optional<model::ShapeFill> fill, std::optional<model::ShapeOutline> outline,
                        std::optional<model::ShapeStyle> style = std::nullopt) {
  model::ShapeNode n = rect_node(1, "n");
  n.shape()->fill = std::move(fill);
  n.shape()->outline = std::move(outline);
  n.shape()->style = std::move(style);
  return n;
}

TEST(ShapeStyle, FillDisabledWinsOverEveryExplicitFill) {
  model::ShapeStyle disabled;
  disabled.fillDisabled = true;
  const model::ShapeNode own = styled(solid("FF0000"), {}, disabled);
  const model::ShapeNode layout = styled(solid("00FF00"), {});
  // The chain holds plain addresses of the local nodes, nearest first, so the nodes must outlive
  // it.
  const model::ShapeNode* chain[] = {&own, &layout, nullptr};
  std::optional<model::ShapeFill> fill = style::shape_chain_fill(chain, {}, kStyleTheme);
  ASSERT_TRUE(fill);
  // The disabled style gives a fill of type none rather than no value, and that paints nothing
  // although both nodes have a colour.
  EXPECT_EQ(fill->type.text(), "none");
  EXPECT_FALSE(scene_fill_paint(fill, kStyleTheme));

  // Without a disabling style the nearest explicit fill wins, then the first reference.
  const model::ShapeNode plain = styled({}, {});
  model::ShapeStyle ref;
  ref.fill = model::StyleReference{2, rgb("0000FF")};
  const model::ShapeNode referenced = styled({}, {}, ref);
  const model::ShapeNode* chain2[] = {&plain, &layout, &referenced};
  EXPECT_EQ(solid_color(scene_fill_paint(style::shape_chain_fill(chain2, {}, kStyleTheme), kStyleTheme)), "#00FF00");
  // Reference 2 finds no entry in the empty format scheme, so its own blue becomes the fill.
  const model::ShapeNode* chain3[] = {&plain, nullptr, &referenced};
  EXPECT_EQ(solid_color(scene_fill_paint(style::shape_chain_fill(chain3, {}, kStyleTheme), kStyleTheme)), "#0000FF");
  const model::ShapeNode* chain4[] = {&plain, nullptr, nullptr};
  EXPECT_FALSE(style::shape_chain_fill(chain4, {}, kStyleTheme));
}

TEST(ShapeStyle, OutlinesApplyFromFarthestToNearest) {
  const model::ShapeNode layout = styled({}, line("FF0000"));
  const model::ShapeNode width_only = styled({}, line(std::nullopt, 25400));
  const model::ShapeNode* chain[] = {&width_only, &layout, nullptr};
  // The layout's red line is laid down first and the nearer outline overrides only what it sets.
  // The width is 25400 / 9525 = 2.6667 px.
  std::optional<DisplayStroke> s =
      scene_stroke_from_outline(style::shape_chain_outline(chain, {}, kStyleTheme), kStyleTheme);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->color, "#FF0000");
  EXPECT_FLOAT_EQ(s->width, 2.6666667f);

  // Colour and gradient come as a pair: a gradient over an inherited red draws the gradient.
  model::ShapeOutline gradient_only;
  // The green stop stands second in the list but at position 0, so it comes first after sorting.
  gradient_only.gradient = model::GradientFill{model::GradientType::Linear, 0.0, {{100000, rgb("0000FF")}, {0, rgb("00FF00")}}};
  const model::ShapeNode gradient_node = styled({}, gradient_only);
  const model::ShapeNode* chain2[] = {&gradient_node, &layout, nullptr};
  s = scene_stroke_from_outline(style::shape_chain_outline(chain2, {}, kStyleTheme), kStyleTheme);
  ASSERT_TRUE(s && s->paint);
  EXPECT_EQ(s->color, "#00FF00");  // the first stop by position

  model::ShapeOutline dash_only;
  dash_only.style = "dash";
  const model::ShapeNode dash_node = styled({}, dash_only);
  const model::ShapeNode* chain3[] = {&dash_node, &layout, nullptr};
  s = scene_stroke_from_outline(style::shape_chain_outline(chain3, {}, kStyleTheme), kStyleTheme);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->color, "#FF0000");
  EXPECT_TRUE(s->dashed);
  // Neither outline sets a width, so the stroke falls back to 1 px.
  EXPECT_FLOAT_EQ(s->width, 1.0f);
}

TEST(ShapeStyle, LineReferencesAndDisabledLines) {
  model::ThemeFormatScheme scheme;
  model::ShapeOutline themed;
  themed.width = 19050;
  model::ColorValue ph;
  ph.themeColor = "phClr";
  themed.color = ph;
  // Line references count from 1: index 1 is the themed line of 19050 / 9525 = 2 px, index 2 the
  // empty entry, and index 3 lies past the end. Index 0 stands for no line.
  scheme.lines = {themed, std::nullopt};
  struct Case {
    const char* what;
    uint32_t index;
    bool disabled;
    std::optional<std::string> color;
    float width;
  };
  const Case cases[] = {
      {"index 0 draws nothing", 0, false, std::nullopt, 0},
      {"index 1 takes the theme line with the reference colour", 1, false, "#336699", 2},
      {"an empty entry is a 1 px line", 2, false, "#336699", 1},
      {"past the list is a 1 px line", 3, false, "#336699", 1},
      {"a disabled line draws nothing", 1, true, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    model::ShapeStyle style;
    style.line = model::StyleReference{c.index, rgb("336699")};
    style.lineDisabled = c.disabled;
    const model::ShapeNode n = styled({}, {}, style);
    const model::ShapeNode* chain[] = {&n};
    std::optional<DisplayStroke> s =
        scene_stroke_from_outline(style::shape_chain_outline(chain, scheme, kStyleTheme), kStyleTheme);
    EXPECT_EQ(s.has_value(), c.color.has_value()) << c.what;
    if (s && c.color) {
      EXPECT_EQ(s->color, *c.color) << c.what;
      EXPECT_FLOAT_EQ(s->width, c.width) << c.what;
    }
  }
  const model::ShapeNode nothing = styled({}, {});
  const model::ShapeNode* chain[] = {&nothing};
  // A node with neither outline nor style takes nothing from the scheme, even though the scheme
  // has lines.
  EXPECT_FALSE(style::shape_chain_outline(chain, scheme, kStyleTheme));
}

TEST(ShapeStyle, StrokeWidthsAndLineEnds) {
  // A missing, negative or NaN width gives 1 px, whereas an outline with nothing set gives no
  // stroke.
  EXPECT_FLOAT_EQ(scene_stroke_from_outline(line("000000"), kStyleTheme)->width, 1.0f);
  EXPECT_FLOAT_EQ(scene_stroke_from_outline(line("000000", -5), kStyleTheme)->width, 1.0f);
  EXPECT_FLOAT_EQ(scene_stroke_from_outline(line("000000", std::nan("")), kStyleTheme)->width, 1.0f);
  EXPECT_FALSE(scene_stroke_from_outline(model::ShapeOutline{}, kStyleTheme));
  struct Case {
    std::optional<std::string> size;
    float stroke, expected;
  };
  // The factor is 2 for sm, 3 for med or no size and 5 for lg, and the stroke counts as at least
  // 2.6456692 px. So sm on a 1 px stroke is 2 * 2.6456692, but on 10 px it is 20; NaN takes the
  // minimum.
  for (const Case& c : {Case{"sm", 1, 2 * 2.6456692f}, Case{"sm", 10, 20}, Case{std::nullopt, 1, 3 * 2.6456692f},
                        Case{"med", 1, 3 * 2.6456692f}, Case{"lg", 10, 50}, Case{"sm", std::nanf(""), 2 * 2.6456692f}}) {
    std::optional<DisplayLineEnd> end = scene_line_end(model::LineEnd{"triangle", c.size, c.size}, c.stroke);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, "triangle");
    EXPECT_FLOAT_EQ(end->width, c.expected) << c.size.value_or("-") << " " << c.stroke;
    EXPECT_FLOAT_EQ(end->length, c.expected);
  }
  EXPECT_FLOAT_EQ(2 * 2.6456692f, 5.2913384f);
  EXPECT_FALSE(scene_line_end(model::LineEnd{"none", {}, {}}, 1));
  EXPECT_FALSE(scene_line_end(std::nullopt, 1));
}

TEST(ShapeStyle, SnapshotOutlineAgainstItsSource) {
  // The chain is red while the source is green, so the result shows whether the chain or the
  // record was used.
  const std::optional<model::ShapeOutline> chain = line("FF0000", 12700);
  const model::ShapeOutline source = line("00FF00");
  // Equal to the source's own line: the chain result, which already holds it.
  EXPECT_EQ(style::outline_of_record(&source, &source, chain), chain);
  // The empty outline switches the line off.
  const model::ShapeOutline empty;
  EXPECT_EQ(style::outline_of_record(&empty, &source, chain), model::ShapeOutline{});
  // Anything else is merged over the chain.
  const model::ShapeOutline blue = line("0000FF");
  const auto merged = style::outline_of_record(&blue, &source, chain);
  // The record sets no width, so the chain's 12700 shows through the merge.
  EXPECT_EQ(merged->width, 12700);
  EXPECT_EQ(merged->color, rgb("0000FF"));
  // NaN is never equal, so a NaN width is merged rather than taken as the source's line.
  model::ShapeOutline nan_line = line("00FF00", std::nan(""));
  EXPECT_FALSE(style::outline_equals(nan_line, nan_line));
  // The chain's width is 12700, so NaN in the result proves that the record was merged.
  EXPECT_TRUE(std::isnan(*style::outline_of_record(&nan_line, &nan_line, chain)->width));
  EXPECT_EQ(style::outline_of_record(nullptr, &source, chain), chain);
}

TEST(ShapeStyle, GeometryFallsBackToARectangle) {
  const SceneGeometry unknown = scene_geometry_path("noSuchShape", {}, 1);
  EXPECT_TRUE(unknown.geometryFallback);
  // An unknown name still yields a path, the same as for rect, and the flag tells the caller of
  // the substitution.
  EXPECT_EQ(unknown.path, scene_geometry_path("rect", {}, 1).path);
  EXPECT_FALSE(scene_geometry_path("ellipse", {}, 2).geometryFallback);
}

TEST(ShapeStyle, GradientPaintDropsUnresolvedStopsAndSortsStably) {
  model::ColorValue unresolvable;
  unresolvable.rgb = "zz";
  // Removing zz leaves positions 50000, 50000 and -10. Sorting puts -10 first, where it is clamped
  // to 0, and the two equal positions keep their order, 111111 before 222222.
  model::GradientFill g{model::GradientType::Rectangular, 45.0, {{50000, rgb("111111")}, {0, unresolvable}, {50000, rgb("222222")},
                                              {-10, rgb("333333")}}};
  std::optional<DisplayPaint> paint = scene_gradient_paint(g, kStyleTheme);
  ASSERT_TRUE(paint);
  const auto& grad = std::get<DisplayPaint::Gradient>(paint->value);
  EXPECT_EQ(grad.gradientType, GradientType::Rectangular);
  EXPECT_EQ(grad.angleDeg, 45.0f);
  ASSERT_EQ(grad.stops.size(), 3u);
  EXPECT_EQ(grad.stops[0], (DisplayGradientStop{"#333333", 0}));
  EXPECT_EQ(grad.stops[1].color, "#111111");
  EXPECT_EQ(grad.stops[2].color, "#222222");
  // No stop is left here, so there is no paint rather than an empty gradient.
  EXPECT_FALSE(scene_gradient_paint(model::GradientFill{model::GradientType::Linear, {}, {{0, unresolvable}}}, kStyleTheme));
}

}  // namespace
}  // namespace qp::render
