/*
 * Pins the JSON text that display lists and their primitives serialise to. A test fills a
 * primitive, usually wraps it in DisplayPrimitive so that its kind is written, and text_of runs
 * serialize_view through a writer into a string. Since most checks compare the whole string, the
 * order of members, the omission of members at their resting value and the number notation are all
 * fixed here, and a change to any of them shows up as a failed comparison.
 */
#include "render/display_list_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qp::render {
namespace {

using C = model::GeometryPathCommand;

// The sink holds a pointer to out and the writer is built on the sink, so the three must be
// declared in this order and out must outlive the other two.
template <class T>
std::string text_of(const T& value) {
  std::string out;
  json::StringSink sink{&out};
  ViewWriter w(sink);
  serialize_view(w, value);
  return out;
}

// The smallest shape that still has a name, a geometry and a path. Its box is filled by position:
// object id 7, no shape id, then x, y, w and h as 1 to 4, so that swapped members show in the
// text.
ShapePrimitive unit_shape() {
  ShapePrimitive s;
  s.box = PrimitiveBox{7, std::nullopt, 1, 2, 3, 4, {}};
  s.name = "S";
  s.geometry = model::ShapeGeometry::from_text("rect");
  s.path = {C{C::Move{0, 0}}, C{C::Line{1, 0}}, C{C::Close{}}};
  return s;
}

TEST(DisplayListJson, EmptySlideWritesVersionSizeBackgroundAndPrimitives) {
  DisplayList list;
  list.width = 960;
  list.height = 720;
  list.background = DisplayPaint::solid("#ffffff");
  EXPECT_EQ(list.serialize_view(),
            R"({"contractVersion":2,"width":960.0,"height":720.0,"background":{"kind":"solid","color":"#ffffff"},)"
            R"("primitives":[]})");
  // An absent background drops its key altogether; it is not written as null.
  list.background.reset();
  EXPECT_EQ(list.serialize_view(), R"({"contractVersion":2,"width":960.0,"height":720.0,"primitives":[]})");
}

TEST(DisplayListJson, ShapeMembersInOrderWithOmissions) {
  ShapePrimitive s = unit_shape();
  EXPECT_EQ(text_of(DisplayPrimitive{s}),
            R"({"kind":"shape","objectId":7,"name":"S","x":1.0,"y":2.0,"w":3.0,"h":4.0,"geometry":"rect",)"
            R"("path":[{"type":"move","x":0.0,"y":0.0},{"type":"line","x":1.0,"y":0.0},{"type":"close"}]})");

  s.box.shapeId = "k";
  s.geometryFallback = true;
  s.evenOdd = true;
  s.clip = DisplayPath{C{C::Quad{0.5, 0.25, 1, 1}}};
  // The keys are given out of order on purpose: the text must list adj1 before adj2.
  s.adjustValues = {{"adj2", 0.5f}, {"adj1", 0.25f}};
  s.fill = DisplayPaint{DisplayPaint::Gradient{{{"#000000", 0}, {"#FFFFFF", 1}}, 90.0f, GradientType::Radial}};
  // 7.9370076f is expected back as 7.9370074. Floats of this size lie about 4.8e-7 apart, so both
  // decimals name the same float, and either one reads back to it.
  s.stroke = DisplayStroke{"#FF0000", "round", DisplayLineEnd{"triangle", 7.9370076f, 7.9370076f}, std::nullopt,
                           DisplayPaint::solid("#00FF00"), 2.0f, true};
  // Only flipV differs from rest, so the zero rotation and the other flag are left out of the
  // transform.
  s.box.transform = DisplayTransform{0, false, true};
  // Path coordinates use the notation for doubles: 1e-5 is written out as 0.00001, 1e-6 and 1e16
  // take an exponent, and 1234567890123456.0 stays plain. NaN has no JSON number and becomes null.
  s.path = {C{C::Cubic{1e-5, 1e-6, 1e16, 1234567890123456.0, -0.5, std::nan("")}}};
  EXPECT_EQ(text_of(DisplayPrimitive{s}),
            R"({"kind":"shape","objectId":7,"shapeId":"k","name":"S","x":1.0,"y":2.0,"w":3.0,"h":4.0,)"
            R"("geometry":"rect","path":[{"type":"cubic","cp1x":0.00001,"cp1y":1e-6,"cp2x":1e+16,)"
            R"("cp2y":1234567890123456.0,"x":-0.5,"y":null}],"geometryFallback":true,)"
            R"("clip":[{"type":"quad","cpx":0.5,"cpy":0.25,"x":1.0,"y":1.0}],"evenOdd":true,)"
            R"("adjustValues":{"adj1":0.25,"adj2":0.5},)"
            R"("fill":{"kind":"gradient","gradientType":"radial","angleDeg":90.0,"stops":[)"
            R"({"position":0.0,"color":"#000000"},{"position":1.0,"color":"#FFFFFF"}]},)"
            R"("stroke":{"color":"#FF0000","width":2.0,"dashed":true,"paint":{"kind":"solid","color":"#00FF00"},)"
            R"("join":"round","headEnd":{"kind":"triangle","width":7.9370074,"length":7.9370074}},)"
            R"("transform":{"flipV":true}})");
}

TEST(DisplayListJson, Float32Notation) {
  struct Case {
    float value;
    const char* text;
  };
  // The switch to an exponent differs from that of the path's doubles: a float 0.000001 is written
  // out, while the double 1e-6 is not, and 1e13f already has an exponent. Infinity is written as
  // null, like NaN.
  const Case cases[] = {{0.0f, "0.0"},       {2.0f, "2.0"},          {0.5f, "0.5"},
                        {1e13f, "1e+13"},    {1.5e-7f, "1.5e-7"},    {0.000001f, "0.000001"},
                        {1234567.0f, "1234567.0"}, {std::nanf(""), "null"},
                        {std::numeric_limits<float>::infinity(), "null"}, {2.6666667f, "2.6666667"}};
  for (const Case& c : cases) {
    ShapePrimitive s = unit_shape();
    s.path.clear();
    s.box.w = c.value;
    const std::string text = text_of(DisplayPrimitive{s});
    // The comma closes the number, so an expected 2.0 cannot match the start of a longer value.
    EXPECT_NE(text.find(std::string("\"w\":") + c.text + ","), std::string::npos) << c.text << " in " << text;
  }
}

TEST(DisplayListJson, ImageCropTileEffectsAndUseAlpha) {
  ImagePrimitive img;
  img.name = "P";
  img.crop.right = 0.25f;
  EXPECT_EQ(text_of(DisplayPrimitive{img}),
            R"({"kind":"image","objectId":0,"name":"P","x":0.0,"y":0.0,"w":0.0,"h":0.0,"crop":{"right":0.25}})");
  // With all sides back at zero the crop key disappears, where a single side of 0.25 had written
  // just that side.
  img.crop = {};
  img.assetId = "/ppt/media/image1.png";
  img.tile = DisplayTile{0.5f, 0.5f};
  // useAlpha is written only when false, so the first two effects differ in that one member. The
  // order of the list is kept.
  img.effects = {PictureEffect{PictureEffect::ColorChange{"#FFFFFFFF", "#FFFFFF00", true}},
                 PictureEffect{PictureEffect::ColorChange{"#FFFFFFFF", "#FFFFFF00", false}},
                 PictureEffect{PictureEffect::Grayscale{}}, PictureEffect{PictureEffect::Luminance{0.5f, -1}}};
  img.path = DisplayPath{C{C::Close{}}};
  EXPECT_EQ(text_of(DisplayPrimitive{img}),
            R"({"kind":"image","objectId":0,"name":"P","x":0.0,"y":0.0,"w":0.0,"h":0.0,)"
            R"("assetId":"/ppt/media/image1.png","effects":[)"
            R"({"kind":"colorChange","from":"#FFFFFFFF","to":"#FFFFFF00"},)"
            R"({"kind":"colorChange","from":"#FFFFFFFF","to":"#FFFFFF00","useAlpha":false},)"
            R"({"kind":"grayscale"},{"kind":"luminance","brightness":0.5,"contrast":-1.0}],)"
            R"("tile":{"scaleX":0.5,"scaleY":0.5},"path":[{"type":"close"}]})");
  // A NaN crop side is not zero: it is written, as null.
  img = ImagePrimitive{};
  img.crop.top = std::nanf("");
  EXPECT_NE(text_of(DisplayPrimitive{img}).find(R"("crop":{"top":null})"), std::string::npos);
}

TEST(DisplayListJson, ShadowWritesOnlyWhatDiffersFromRest) {
  DisplayShadow s;
  s.color = "#000000";
  EXPECT_EQ(text_of(s), R"({"color":"#000000"})");
  // Offsets rest at 0 and scales at 1, so dx and scaleY stay out of the text. The NaN blur does
  // not equal its resting value and is written as null.
  s.dy = 4;
  s.scaleX = 0.5f;
  s.blur = std::nanf("");
  s.paths = {ShadowLayer{{C{C::Close{}}}, std::nullopt, false}};
  EXPECT_EQ(text_of(s),
            R"({"color":"#000000","blur":null,"dy":4.0,"scaleX":0.5,"paths":[{"path":[{"type":"close"}],"fill":false}]})");
}

TEST(DisplayListJson, TextBoxParagraphAndGlyphRuns) {
  TextBoxPrimitive t;
  t.box.shapeId = "s";
  t.storyId = "story:s:0";
  t.anchor = TextAnchor::Center;
  // A paragraph run lists only the flags that are set: bold appears, italic and underline do not.
  // The glyph runs further down write all three, false ones included.
  t.paragraphs = {DisplayParagraph{{ParagraphRun{"Hi", "Calibri", "#000000", 18, true, false, false}}, 1,
                                   ParagraphAlign::Center}};
  EXPECT_EQ(text_of(DisplayPrimitive{t}),
            R"({"kind":"textBox","objectId":0,"shapeId":"s","storyId":"story:s:0","x":0.0,"y":0.0,"w":0.0,"h":0.0,)"
            R"("anchor":"center","paragraphs":[{"align":"center","level":1,"runs":[{"text":"Hi",)"
            R"("fontFamily":"Calibri","fontSizePt":18.0,"bold":true,"color":"#000000"}]}]})");
  // Filled by position: after the colour and glyphs come start 0, end 2, x 1, width 10, font id 0
  // and size 24. The two zeros after the size have no member in the expected text.
  GlyphRun run{"Hi", "Calibri", "#000000", {DisplayGlyph{43, 0, 1, 2, 0, 30}}, 0, 2, 1, 10, 0, 24, 0, 0, false,
               false, true};
  t.lines = {DisplayTextLine{{run}, {CaretStop{0, 1}}, 1, 2, 10, 20, 18, 0, 2}};
  t.overflow = true;
  t.textShadow = DisplayShadow{"#00000080", {}, 0, 1, 0, 1, 1};
  const std::string text = text_of(DisplayPrimitive{t});
  // rfind with position 0 can match only at the very start, so this is a prefix check. It fixes
  // textShadow directly after kind, ahead of objectId.
  EXPECT_EQ(text.rfind(R"({"kind":"textBox","textShadow":{"color":"#00000080","dx":1.0},"objectId":0,)", 0), 0u);
  EXPECT_NE(text.find(R"("lines":[{"x":1.0,"y":2.0,"width":10.0,"height":20.0,"baseline":18.0,"start":0,"end":2,)"
                      R"("runs":[{"text":"Hi","start":0,"end":2,"x":1.0,"width":10.0,"fontId":0,)"
                      R"("fontFamily":"Calibri","fontSizePx":24.0,"bold":false,"italic":false,"underline":true,)"
                      R"("color":"#000000","glyphs":[{"glyphId":43,"cluster":0,"x":1.0,"advance":2.0,)"
                      R"("xOffset":0.0,"yOffset":30.0}]}],"caretStops":[{"position":0,"x":1.0}]}],"overflow":true})"),
            std::string::npos)
      << text;
}

TEST(DisplayListJson, ChartTableAndPlaceholderAlwaysCarryTheirMembers) {
  ChartPrimitive chart;
  chart.name = "Chart 1";
  chart.label = "bar chart";
  EXPECT_EQ(text_of(DisplayPrimitive{chart}),
            R"({"kind":"chart","objectId":0,"name":"Chart 1","x":0.0,"y":0.0,"w":0.0,"h":0.0,"label":"bar chart",)"
            R"("primitives":[]})");
  TablePrimitive table;
  // The nested primitive goes through the same serialisation as a top-level one, so its label is
  // escaped too. The table's own empty name and label are still written.
  table.primitives.push_back(DisplayPrimitive{PlaceholderPrimitive{{}, "c", "x\"y\n"}});
  table.box.transform.rotationDeg = 90;
  EXPECT_EQ(text_of(DisplayPrimitive{table}),
            R"({"kind":"table","objectId":0,"name":"","x":0.0,"y":0.0,"w":0.0,"h":0.0,"label":"","primitives":[)"
            R"({"kind":"placeholder","objectId":0,"name":"c","x":0.0,"y":0.0,"w":0.0,"h":0.0,"label":"x\"y\n"}],)"
            R"("transform":{"rotationDeg":90.0}})");
}

TEST(DisplayListJson, DocumentTextIsEscaped) {
  ShapePrimitive s = unit_shape();
  s.path.clear();
  s.name = std::string("a\x01\t\xc3\xa9", 5);
  // Keys of adjustValues come from the document as well, so they need the same escaping as values.
  s.adjustValues = {{"q\"", 1}};
  EXPECT_EQ(text_of(DisplayPrimitive{s}),
            "{\"kind\":\"shape\",\"objectId\":7,\"name\":\"a\\u0001\\t\xc3\xa9\",\"x\":1.0,\"y\":2.0,\"w\":3.0,"
            "\"h\":4.0,\"geometry\":\"rect\",\"path\":[],\"adjustValues\":{\"q\\\"\":1.0}}");
}

}  // namespace
}  // namespace qp::render
