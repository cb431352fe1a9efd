/*
 * Draws single primitives onto small transparent pixmaps and reads pixels back to pin down colour
 * parsing, fills, gradients, strokes and group clipping. Shape tests take a path in fractions of a
 * box, set a fill or stroke on the primitive, and send it through a local helper that starts from
 * a fresh painter state. Success leaves pixels to inspect, while refused input comes back as an
 * error string that is compared word for word. Sample points are picked so that the expected value
 * can be worked out by hand.
 */
#include "raster/painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "raster/color.h"

namespace qp::raster {
namespace {

using C = model::GeometryPathCommand;

// Coordinates are fractions of the box, so (1, 1) lands on the box's far corner whatever its size.
render::DisplayPath unit_square() {
  return {C{C::Move{0, 0}}, C{C::Line{1, 0}}, C{C::Line{1, 1}}, C{C::Line{0, 1}}, C{C::Close{}}};
}

// Sets neither fill nor stroke. A test adds them through std::get on the returned variant, which
// throws if the primitive is not a shape.
render::DisplayPrimitive shape(render::DisplayPath path, float x, float y, float w, float h) {
  render::ShapePrimitive s;
  s.box.x = x;
  s.box.y = y;
  s.box.w = w;
  s.box.h = h;
  s.path = std::move(path);
  return render::DisplayPrimitive{std::move(s)};
}

Status<std::string> paint(Pixmap& pm, const render::DisplayPrimitive& prim) {
  PainterState state;
  return paint_primitive(pm, state, prim, Affine{});
}

TEST(ColorParse, FormsAndRefusals) {
  struct Case {
    const char* text;
    int r, g, b, a;
  };
  // The three- and four-digit forms double each digit, so a becomes 0xaa, and a missing alpha
  // counts as 255. Letter case does not matter, in the digits or in the name.
  const Case good[] = {{"#abc", 0xaa, 0xbb, 0xcc, 255}, {"#abcd", 0xaa, 0xbb, 0xcc, 0xdd},
                       {"#0A0b0C", 10, 11, 12, 255}, {"#01020304", 1, 2, 3, 4}, {"TransParent", 0, 0, 0, 0}};
  for (const auto& c : good) {
    auto v = parse_color(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v, (ColorF{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f})) << c.text;
  }
  for (const char* bad : {"", "#zz", "abc", "#ab", "#abcdef0", "#gggggg", "transparen"}) {
    auto v = parse_color(bad);
    ASSERT_FALSE(v) << bad;
    EXPECT_EQ(v.error(), std::string("bad color: ") + bad);
  }
}

TEST(Painter, UnitRectangleFillsItsBoxExactly) {
  Pixmap pm = Pixmap::transparent(64, 80);
  auto prim = shape(unit_square(), 10, 20, 30, 40);
  std::get<render::ShapePrimitive>(prim.value).fill = render::DisplayPaint::solid("#FF0000");
  ASSERT_TRUE(paint(pm, prim));
  for (uint32_t y = 0; y < pm.height; ++y) {
    for (uint32_t x = 0; x < pm.width; ++x) {
      // The box edges lie on whole pixels, 10 + 30 = 40 and 20 + 40 = 60, so a pixel is either
      // full or empty, and the far edges are excluded.
      const bool inside = x >= 10 && x < 40 && y >= 20 && y < 60;
      const uint8_t* px = pm.pixel(x, y);
      ASSERT_EQ(px[3], inside ? 255 : 0) << x << "," << y;
      ASSERT_EQ(px[0], inside ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(Painter, EvenOddLeavesTheHole) {
  render::DisplayPath path = unit_square();
  // Wound the same way as the outer square. The centre therefore has winding number 2, which the
  // non-zero rule fills, while even-odd counts two crossings and leaves it empty.
  const render::DisplayPath inner = {C{C::Move{0.25, 0.25}}, C{C::Line{0.75, 0.25}}, C{C::Line{0.75, 0.75}},
                                     C{C::Line{0.25, 0.75}}, C{C::Close{}}};
  path.insert(path.end(), inner.begin(), inner.end());
  for (bool even_odd : {false, true}) {
    Pixmap pm = Pixmap::transparent(40, 40);
    auto prim = shape(path, 0, 0, 40, 40);
    auto& s = std::get<render::ShapePrimitive>(prim.value);
    s.fill = render::DisplayPaint::solid("#000000");
    s.evenOdd = even_odd;
    ASSERT_TRUE(paint(pm, prim));
    EXPECT_EQ(pm.pixel(20, 20)[3], even_odd ? 0 : 255);
    EXPECT_EQ(pm.pixel(3, 3)[3], 255);
  }
}

// With the angle left out, a linear gradient runs at 0°, from left to right.
render::DisplayPaint gradient(std::vector<render::DisplayGradientStop> stops, render::GradientType type,
                              std::optional<float> angle = std::nullopt) {
  return render::DisplayPaint{render::DisplayPaint::Gradient{std::move(stops), angle, type}};
}

TEST(Painter, LinearGradientSpansTheBoxDiagonal) {
  // 0° in a 200 x 100 box runs from 111.8 px left of the centre to 111.8 px right of it, so the
  // box's left edge already sits 11.8 / 223.6 of the way along.
  Pixmap pm = Pixmap::transparent(200, 100);
  auto prim = shape(unit_square(), 0, 0, 200, 100);
  std::get<render::ShapePrimitive>(prim.value).fill =
      gradient({{"#FFFFFF", 1}, {"#000000", 0}}, render::GradientType::Linear);  // sorted before use
  ASSERT_TRUE(paint(pm, prim));
  const double half = std::hypot(200.0, 100.0) / 2;
  for (uint32_t x : {0u, 50u, 100u, 199u}) {
    // Samples at the pixel centre: for x = 0, half is 111.8 and t = (0.5 + 11.8) / 223.6 = 0.055,
    // a red of about 14.
    const double t = (x + 0.5 - (100 - half)) / (2 * half);
    EXPECT_NEAR(pm.pixel(x, 50)[0], t * 255, 1.0) << x;
  }
}

TEST(Painter, RadialKindsShareTheCentreAndOneStopIsSolid) {
  for (auto type : {render::GradientType::Radial, render::GradientType::Rectangular, render::GradientType::Path}) {
    Pixmap pm = Pixmap::transparent(100, 100);
    auto prim = shape(unit_square(), 0, 0, 100, 100);
    std::get<render::ShapePrimitive>(prim.value).fill = gradient({{"#000000", 0}, {"#FFFFFF", 1}}, type);
    ASSERT_TRUE(paint(pm, prim));
    EXPECT_LE(pm.pixel(50, 50)[0], 3);
    EXPECT_GE(pm.pixel(0, 0)[0], 245);
    // The last stop sits at half the diagonal, 70.7 px from the centre. This pixel's centre is
    // 49.5 px away, so t is 0.7 and the red about 178.
    EXPECT_NEAR(pm.pixel(50, 0)[0], 255 * (49.5 / std::hypot(100.0, 100.0) * 2), 2.0);
  }
  Pixmap pm = Pixmap::transparent(10, 10);
  auto prim = shape(unit_square(), 0, 0, 10, 10);
  // A lone stop colours the whole box wherever it sits, so opposite corners show its bytes
  // unchanged.
  std::get<render::ShapePrimitive>(prim.value).fill = gradient({{"#102030", 0.7f}}, render::GradientType::Linear);
  ASSERT_TRUE(paint(pm, prim));
  EXPECT_EQ(pm.pixel(0, 0)[0], 0x10);
  EXPECT_EQ(pm.pixel(9, 9)[2], 0x30);

  std::get<render::ShapePrimitive>(prim.value).fill = gradient({}, render::GradientType::Linear);
  auto refused = paint(pm, prim);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "gradient has no stops");
}

TEST(Painter, DashesFollowTheStrokeWidth) {
  // A 1 px line: 3 px on, 2 px off (the minimums); a 4 px line: 8 on, 4 off.
  struct Case {
    float width;
    int on, off;
  };
  for (const Case c : {Case{1, 3, 2}, Case{4, 8, 4}}) {
    Pixmap pm = Pixmap::transparent(60, 20);
    auto prim = shape({C{C::Move{0, 0.5}}, C{C::Line{1, 0.5}}}, 0, 0, 60, 20);
    render::DisplayStroke stroke;
    stroke.color = "#000000";
    stroke.width = c.width;
    stroke.dashed = true;
    std::get<render::ShapePrimitive>(prim.value).stroke = stroke;
    ASSERT_TRUE(paint(pm, prim));
    for (int x = 0; x < 60; ++x) {
      // The pattern starts with a dash at the path's first point, x = 0. For the 4 px line, x = 8
      // gives phase 8, a gap, and x = 12 gives phase 0, the next dash.
      const int phase = x % (c.on + c.off);
      const uint8_t a = pm.pixel(static_cast<uint32_t>(x), 10)[3];
      // The 1 px line is centred on y = 10 and covers only half of this row, so a dash is checked
      // for some alpha, not for 255.
      if (phase < c.on) EXPECT_GT(a, 0) << c.width << " at " << x;
      else EXPECT_EQ(a, 0) << c.width << " at " << x;
    }
  }
}

TEST(Painter, OnlyExactJoinNamesChangeTheJoin) {
  auto corner_alpha = [](std::optional<std::string> join) {
    Pixmap pm = Pixmap::transparent(60, 60);
    // The apex is at (30, 12). With a half width of 4, the mitre tip rises 8.9 px to about y = 3,
    // a round join only 4 px to y = 8, and a bevel less still, so row 5 tells the mitre from the
    // other two.
    auto prim = shape({C{C::Move{0.2, 0.8}}, C{C::Line{0.5, 0.2}}, C{C::Line{0.8, 0.8}}}, 0, 0, 60, 60);
    render::DisplayStroke stroke;
    stroke.color = "#000000";
    stroke.width = 8;
    stroke.join = std::move(join);
    std::get<render::ShapePrimitive>(prim.value).stroke = stroke;
    // ASSERT_TRUE would not compile here, because it returns without a value and this lambda
    // returns the alpha.
    EXPECT_TRUE(paint(pm, prim));
    return pm.pixel(30, 5)[3];  // just above the apex: only a mitre reaches it
  };
  const uint8_t mitre = corner_alpha(std::nullopt);
  EXPECT_GT(mitre, 0);
  // A name in the wrong case is not an error: it draws the default mitre.
  EXPECT_EQ(corner_alpha("Round"), mitre);
  EXPECT_EQ(corner_alpha("miter"), mitre);
  EXPECT_EQ(corner_alpha("bevel"), 0);
  EXPECT_EQ(corner_alpha("round"), 0);
}

TEST(Painter, TextRunNeedsAPositiveFontSize) {
  render::TextBoxPrimitive box;
  box.box.w = 100;
  box.box.h = 20;
  render::DisplayTextLine line;
  render::GlyphRun run;
  run.color = "#000000";
  run.fontSizePx = 0;
  line.runs.push_back(run);
  box.lines.push_back(line);
  Pixmap pm = Pixmap::transparent(100, 20);
  auto refused = paint(pm, render::DisplayPrimitive{box});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "run font size must be finite and positive");
}

TEST(Painter, GroupsClipTheirChildrenToTheBox) {
  render::TablePrimitive table;
  table.box = render::PrimitiveBox{0, std::nullopt, 10, 10, 20, 20, {}};
  auto child = shape(unit_square(), 0, 0, 40, 40);
  std::get<render::ShapePrimitive>(child.value).fill = render::DisplayPaint::solid("#00FF00");
  table.primitives.push_back(child);
  Pixmap pm = Pixmap::transparent(40, 40);
  ASSERT_TRUE(paint(pm, render::DisplayPrimitive{table}));
  EXPECT_EQ(pm.pixel(5, 5)[3], 0);
  EXPECT_EQ(pm.pixel(15, 15)[1], 255);
  // The box spans 10 to 30 on both axes, so this pixel lies past it but within the larger child;
  // without the clip it would be green.
  EXPECT_EQ(pm.pixel(35, 35)[3], 0);
}

}  // namespace
}  // namespace qp::raster
