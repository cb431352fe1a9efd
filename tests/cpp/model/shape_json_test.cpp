/*
 * Checks the JSON of ShapeNode, a tree whose nodes are shapes, pictures, graphic frames or groups,
 * told apart by a "kind" key. The first tests compare hand-written texts, assembled by node()
 * around kCommon, with values built on common(). The next ones cover the position and spelling of
 * the kind, error order, nesting depth and non-finite numbers. At the end Gen builds random trees
 * from a seed, and one test writes, reads and rewrites them to catch combinations the hand-written
 * cases do not reach.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json_test_util.h"
#include "model/json/shape_json.h"

namespace qp::model {
namespace {

using testing::content_error;
using testing::expect_refused;
using testing::expect_written;
using testing::read_both;
using testing::text_error;
using Cmd = GeometryPathCommand;

// A fragment without outer braces, so that it can be placed between a kind and the members of that
// kind. It must describe exactly the values set in common().
constexpr const char* kCommon =
    R"("id":7,"name":"Box","description":null,"hidden":false,"placeholder":null,)"
    R"("transform":{"x":1,"y":2,"width":3,"height":4,"rotationDeg":0.0,"flipH":false,)"
    R"("flipV":false,"childX":null,"childY":null,"childWidth":null,"childHeight":null})";

ShapeCommon common() {
  ShapeCommon c;
  c.id = 7;
  c.name = "Box";
  // The four empty braces are the child offsets and sizes, which are written as null and not left
  // out.
  c.transform = ShapeTransform{1, 2, 3, 4, 0.0, false, false, {}, {}, {}, {}};
  return c;
}

// The geometry keeps its default, which is written as "rect". The preset flag has to be set to
// true here, because that is what a text without the key reads as.
Shape plain_shape() {
  Shape s;
  s.common = common();
  s.hasPresetGeometry = true;
  return s;
}

// Puts the kind first, then the common members, then the tail. A tail that is not empty must start
// with a comma, since none is added here.
std::string node(const char* kind, const std::string& tail) {
  return std::string(R"({"kind":")") + kind + R"(",)" + kCommon + tail + "}";
}

TEST(ShapeNodeJson, PlainShapeWritesTheMinimalTail) {
  // These five members are written even when empty or absent. Paths, style, pictureFill, effects
  // and a true preset flag leave no key behind.
  const std::string expected =
      node("shape", R"(,"geometry":"rect","adjustValues":{},"fill":null,"outline":null,"text":null)");
  expect_written(ShapeNode{plain_shape()}, expected);
  // Read back from the common members and "geometry" alone.
  const std::string bare = node("shape", R"(,"geometry":"rect")");
  EXPECT_EQ(read_both<ShapeNode>(bare), ShapeNode{plain_shape()});
}

// Sets the members that the minimal text leaves out, mostly to present but empty values, so that
// {} is shown to differ from both null and a missing key.
TEST(ShapeNodeJson, ShapeMembersFollowTheirWriteRules) {
  Shape s = plain_shape();
  s.hasPresetGeometry = false;
  s.geometry = model::ShapeGeometry::from_text("custom");
  // Inserted with adj2 first, but the expected text has adj1 first: the map orders its keys, not
  // the caller.
  s.adjustValues = {{"adj2", 0.5}, {"adj1", 0.25}};
  // The first flag is written as noFill. The second is false and leaves no key.
  s.paths.push_back(CustomGeometryPath{{GeometryPathCommand{GeometryPathCommand::Close{}}}, true, false});
  s.style = ShapeStyle{};
  s.style->lineDisabled = true;
  s.fill = ShapeFill{FillType::None, {}, {}};
  s.pictureFill = PictureFill{};
  s.outline = ShapeOutline{};
  s.effects = ShapeEffects{};
  s.text = TextBody{};
  const std::string tail =
      R"(,"geometry":"custom","hasPresetGeometry":false,)"
      R"("paths":[{"commands":[{"type":"close"}],"noFill":true}],"style":{"lineDisabled":true},)"
      R"("adjustValues":{"adj1":0.25,"adj2":0.5},"fill":{"type":"none"},"pictureFill":{},)"
      R"("outline":{},"effects":{},"text":{"anchor":null,"vertical":null,"autofit":null,)"
      R"("insetLeft":null,"insetTop":null,"insetRight":null,"insetBottom":null,"paragraphs":[]})";
  expect_written(ShapeNode{s}, node("shape", tail));
  EXPECT_EQ(read_both<ShapeNode>(node("shape", tail)), ShapeNode{s});
}

TEST(ShapeNodeJson, PictureLeavesOutRectEmptyListsAndAbsentMembers) {
  // A default picture leaves out its geometry, unlike a shape, which writes "rect". It also leaves
  // out empty effects and adjustValues, where a shape writes an empty object for the latter.
  Picture p;
  p.common = common();
  const std::string minimal =
      R"(,"relationshipId":null,"mediaPartPath":null,)"
      R"("crop":{"left":0,"top":0,"right":0,"bottom":0},"fill":null,"outline":null)";
  expect_written(ShapeNode{p}, node("picture", minimal));
  EXPECT_EQ(read_both<ShapeNode>(node("picture", minimal)), ShapeNode{p});

  p.relationshipId = "rId3";
  // In a picture "effects" is the ordered list of image effects, while the shadow set below goes
  // under "shapeEffects". The two keys must not be mixed up with the "effects" of a shape.
  p.effects = {BlipEffect{BlipEffect::Grayscale{}}, BlipEffect{BlipEffect::BiLevel{0.5}}};
  p.geometry = model::ShapeGeometry::from_text("ellipse");
  p.adjustValues = {{"adj", 0.1}};
  p.shapeEffects = ShapeEffects{OuterShadow{}};
  p.style = ShapeStyle{};
  const std::string full =
      R"(,"relationshipId":"rId3","mediaPartPath":null,)"
      R"("crop":{"left":0,"top":0,"right":0,"bottom":0},)"
      R"("effects":[{"type":"grayscale"},{"type":"biLevel","threshold":0.5}],)"
      R"("geometry":"ellipse","adjustValues":{"adj":0.1},"fill":null,"outline":null,)"
      R"("shapeEffects":{"outerShadow":{}},"style":{})";
  expect_written(ShapeNode{p}, node("picture", full));
  EXPECT_EQ(read_both<ShapeNode>(node("picture", full)), ShapeNode{p});
}

TEST(ShapeNodeJson, KindMayStandAnywhereAndKindsAreCheckedExactly) {
  // With the kind at the end, the reader meets the other members before it knows which record they
  // belong to, and must still keep them.
  const std::string last = std::string("{") + kCommon + R"(,"geometry":"rect","kind":"shape"})";
  EXPECT_EQ(read_both<ShapeNode>(last), ShapeNode{plain_shape()});

  struct Case {
    std::string text;
    const char* message;
  };
  // An array is taken as a kind followed by content, so its first element picks the record named
  // in the message, and an empty array has no kind at all. Members such as paths and adjustValues
  // may be missing but not null. In the last case description is missing too, yet the message
  // names hidden, because an absent description is allowed.
  const std::vector<Case> cases = {
      {std::string("{") + kCommon + R"(,"geometry":"rect"})", "missing field `kind`"},
      {R"({"kind":"shape","kind":"shape"})", "duplicate field `kind`"},
      {R"({"kind":"Shape"})",
       "unknown variant `Shape`, expected one of `shape`, `picture`, `graphicFrame`, `group`"},
      {R"(["shape",1])", "invalid type: sequence, expected struct Shape"},
      {R"(["graphicFrame"])", "invalid type: sequence, expected struct GraphicFrame"},
      {"[]", "missing field `kind`"},
      {"5", "invalid type: integer `5`, expected internally tagged enum ShapeNode"},
      {node("shape", ""), "missing field `geometry`"},
      {node("shape", R"(,"hasPresetGeometry":false)"), "missing field `geometry`"},
      {node("picture", ""), "missing field `crop`"},
      {node("group", ""), "missing field `children`"},
      {node("graphicFrame", ""), "missing field `data`"},
      {node("shape", R"(,"geometry":"rect","geometry":"rect")"), "duplicate field `geometry`"},
      {node("graphicFrame", R"(,"data":{"type":"chart","relationshipId":"r"},"data":null)"),
       "duplicate field `data`"},
      {node("shape", R"(,"geometry":"rect","paths":null)"),
       "invalid type: null, expected a sequence"},
      {node("shape", R"(,"geometry":"rect","adjustValues":null)"),
       "invalid type: null, expected a map"},
      {node("shape", R"(,"geometry":"rect","adjustValues":{"adj":"1"})"),
       "invalid type: string \"1\", expected f64"},
      {node("shape", R"(,"geometry":1)"), "invalid type: integer `1`, expected a string"},
      {node("shape", R"(,"geometry":"rect","hasPresetGeometry":1)"),
       "invalid type: integer `1`, expected a boolean"},
      {node("picture", R"(,"crop":[0,0,0,0],"effects":null)"),
       "invalid type: null, expected a sequence"},
      {R"({"kind":"shape","id":1,"name":"a","transform":[0,0,0,0,0,false,false,null,null,null,null],"geometry":"rect"})",
       "missing field `hidden`"},
  };
  for (const auto& c : cases) expect_refused<ShapeNode>(c.text, c.message);
}

TEST(ShapeNodeJson, OwnMembersAreReportedBeforeCommonOnes) {
  // A node missing "hidden" and with a bad own member reports the own member first.
  const std::string text =
      R"({"kind":"shape","id":1,"name":"a","transform":[0,0,0,0,0,false,false,null,null,null,null],"geometry":2})";
  // With a valid geometry this same node reports the missing hidden, as the last case of the
  // previous test shows, so the node has two faults and the order decides.
  expect_refused<ShapeNode>(text, "invalid type: integer `2`, expected a string");
}

TEST(ShapeNodeJson, NumericKindOnlyForBufferedChildren) {
  // A group child may name its kind by index; a top-level node of a list may not.
  const std::string child = std::string(R"({"kind":3,)") + kCommon + R"(,"children":[]})";
  const std::string group = node("group", R"(,"children":[)" + child + "]");
  GroupShape inner;
  inner.common = common();
  GroupShape outer;
  outer.common = common();
  outer.children.push_back(ShapeNode{inner});
  EXPECT_EQ(read_both<ShapeNode>(group), ShapeNode{outer});

  EXPECT_EQ(text_error<std::vector<ShapeNode>>("[" + child + "]"),
            "invalid type: integer `3`, expected variant identifier");
  // The first index past the end is a wrong value, while a negative number is already a wrong
  // type, so the two messages differ.
  const std::string bad = node("group", std::string(R"(,"children":[{"kind":4}])"));
  expect_refused<ShapeNode>(bad, "invalid value: integer `4`, expected variant index 0 <= i < 4");
  const std::string negative = node("group", std::string(R"(,"children":[{"kind":-1}])"));
  expect_refused<ShapeNode>(negative, "invalid type: integer `-1`, expected variant identifier");
}

TEST(ShapeNodeJson, UnclaimedKeysAreIgnoredWhateverTheyHold) {
  // "children" belongs to groups only, so a shape skips it without checking that its elements are
  // nodes. "ID" is not taken for "id", since keys are compared with their case.
  const std::string text = node("shape", R"(,"geometry":"rect","children":[1,{"a":[]}],"ID":5)");
  EXPECT_EQ(read_both<ShapeNode>(text), ShapeNode{plain_shape()});
}

// The middle group holds a group and then a picture, so both depth and sibling order have to
// survive the trip.
TEST(ShapeNodeJson, NestedGroupsRoundTripInOrder) {
  GroupShape leaf;
  leaf.common = common();
  leaf.children.push_back(ShapeNode{plain_shape()});
  GroupShape middle;
  middle.common = common();
  middle.common.transform.childX = 10;
  middle.children.push_back(ShapeNode{leaf});
  Picture pic;
  pic.common = common();
  middle.children.push_back(ShapeNode{pic});
  GroupShape top;
  top.common = common();
  top.children.push_back(ShapeNode{middle});
  // A default group has no children and must still write an empty list, because a group without
  // the key is refused.
  top.children.push_back(ShapeNode{GroupShape{}});
  const ShapeNode tree{top};
  const std::string text = testing::compact(tree);
  EXPECT_EQ(read_both<ShapeNode>(text), tree);
  EXPECT_NE(text.find(R"("children":[])"), std::string::npos);
  testing::expect_written(tree, text);
}

TEST(ShapeNodeJson, DeepTreesWriteWithoutRecursionAndReadUpToTheLimit) {
  // Each group level takes two nesting levels (the node and its "children").
  auto chain = [](int depth) {
    ShapeNode n{plain_shape()};
    for (int k = 0; k < depth; ++k) {
      GroupShape g;
      // The tree built so far is moved into the new group, so each level costs a move and not a
      // deep copy of everything below it.
      g.children.push_back(std::move(n));
      n = ShapeNode{std::move(g)};
    }
    return n;
  };
  // About 40000 nesting levels. The writer has to get through them, while the text reader must
  // stop with an error.
  const ShapeNode deep = chain(20000);
  std::string text;
  ASSERT_TRUE(json::serialize_compact(deep, text).ok());
  EXPECT_EQ(text_error<ShapeNode>(text), "recursion limit exceeded");

  // 62 groups make 124 levels, the innermost shape adds one and the objects inside it one more,
  // 126 in all, which is still accepted.
  const ShapeNode fits = chain(62);
  EXPECT_EQ(read_both<ShapeNode>(testing::compact(fits)), fits);
}

// The stored form fails and names the field, so a number that JSON cannot hold is not silently
// lost. The view form puts null in its place and goes on.
TEST(ShapeNodeJson, NonFiniteRotationIsRefusedInStoredTextAndNullInOutput) {
  Shape s = plain_shape();
  s.common.transform.rotationDeg = std::numeric_limits<double>::quiet_NaN();
  std::string out;
  auto written = json::serialize_compact(ShapeNode{s}, out);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message, "non-finite number in field `rotationDeg` cannot be stored");
  EXPECT_NE(json::serialize_view(ShapeNode{s}).find(R"("rotationDeg":null)"), std::string::npos);

  // Starts again from a shape with a finite rotation, so that only the infinite adjust value can
  // cause the second refusal.
  s = plain_shape();
  s.adjustValues = {{"adj", std::numeric_limits<double>::infinity()}};
  out.clear();
  EXPECT_FALSE(json::serialize_compact(ShapeNode{s}, out).ok());
  EXPECT_NE(json::serialize_view(ShapeNode{s}).find(R"("adjustValues":{"adj":null})"),
            std::string::npos);
}


// Seeded random values of every shape record, with finite numbers.
class Gen {
 public:
  // The seed fixes the engine's sequence, but the standard leaves the algorithm of the
  // distributions open, so a seed may give another tree under another standard library.
  explicit Gen(uint32_t seed) : rng_(seed) {}

  ShapeNode node(int depth) {
    // At depth 0 only the first three kinds can be picked, which ends the recursion. Called with
    // 3, groups nest at most three deep. The group has to stay the last case for this to work.
    switch (pick(depth > 0 ? 4 : 3)) {
      case 0: return ShapeNode{shape()};
      case 1: return ShapeNode{picture()};
      case 2: return ShapeNode{frame()};
      default: {
        GroupShape g;
        g.common = common_members();
        const int n = pick(4);
        for (int k = 0; k < n; ++k) g.children.push_back(node(depth - 1));
        return ShapeNode{std::move(g)};
      }
    }
  }

 private:
  // Returns 0 to n - 1, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool coin() { return pick(2) == 1; }
  // Dividing by 1 to 1000 spreads the magnitudes and gives long fractions, which only come back
  // equal if enough digits are written. The result is finite, as the stored form requires.
  double num() { return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_) / (1 + pick(1000)); }
  // Covers the full range, including values beyond 2^53 that would change if they passed through a
  // double.
  int64_t i64() { return std::uniform_int_distribution<int64_t>(INT64_MIN, INT64_MAX)(rng_); }
  std::string text() {
    // The words cover an empty string, characters that need escaping, control characters and
    // non-ASCII bytes. The count passed to pick below must match this list.
    static const char* words[] = {"", "rect", "a\"b\\c", "\x01\n\t", "é/ü", "accent1"};
    return words[pick(6)];
  }
  // The maker is called only when a value is wanted, so an absent member uses up a single draw.
  template <class T, class F>
  std::optional<T> maybe(F make) {
    if (coin()) return std::nullopt;
    return make();
  }
  ColorValue color() {
    ColorValue c;
    c.rgb = maybe<std::string>([&] { return text(); });
    c.themeColor = maybe<std::string>([&] { return text(); });
    c.auto_ = maybe<bool>([&] { return coin(); });
    c.luminanceModulation = maybe<double>([&] { return num(); });
    c.alpha = maybe<double>([&] { return num(); });
    return c;
  }
  GradientFill gradient() {
    // The type comes from arbitrary words, so names that are no known gradient type must also be
    // kept as they are. Fills and geometries are drawn in the same way.
    GradientFill g{NamedKind<GradientType>::from_text(text()), maybe<double>([&] { return num(); }), {}};
    const int n = pick(3);
    for (int k = 0; k < n; ++k) g.stops.push_back(GradientStop{num(), color()});
    return g;
  }
  ShapeFill fill() {
    return ShapeFill{NamedKind<FillType>::from_text(text()), maybe<ColorValue>([&] { return color(); }),
                     maybe<GradientFill>([&] { return gradient(); })};
  }
  LineEnd line_end() {
    return LineEnd{text(), maybe<std::string>([&] { return text(); }), maybe<std::string>([&] { return text(); })};
  }
  ShapeOutline outline() {
    ShapeOutline o;
    o.width = maybe<double>([&] { return num(); });
    o.color = maybe<ColorValue>([&] { return color(); });
    o.gradient = maybe<GradientFill>([&] { return gradient(); });
    o.style = maybe<std::string>([&] { return text(); });
    o.join = maybe<std::string>([&] { return text(); });
    o.headEnd = maybe<LineEnd>([&] { return line_end(); });
    o.tailEnd = maybe<LineEnd>([&] { return line_end(); });
    return o;
  }
  ShapeEffects effects() {
    ShapeEffects e;
    e.outerShadow = maybe<OuterShadow>([&] {
      // Coin tosses switch between a fixed value and a random one for several members, so both
      // turn up often across the seeds.
      OuterShadow s;
      s.color = maybe<ColorValue>([&] { return color(); });
      s.blurRadius = coin() ? 0 : i64();
      s.direction = coin() ? 0 : i64();
      s.rotateWithShape = coin();
      s.scaleX = coin() ? 1.0 : num();
      s.alignment = coin() ? "b" : text();
      return s;
    });
    return e;
  }
  ShapeStyle style() {
    ShapeStyle s;
    s.fontColor = maybe<ColorValue>([&] { return color(); });
    s.fill = maybe<StyleReference>([&] { return StyleReference{static_cast<uint32_t>(pick(2000)), maybe<ColorValue>([&] { return color(); })}; });
    s.line = maybe<StyleReference>([&] { return StyleReference{1000, {}}; });
    s.fillDisabled = coin();
    s.lineDisabled = coin();
    return s;
  }
  PictureCrop crop() {
    if (coin()) return PictureCrop{};
    // The cast keeps the low 32 bits, which gives negative edges too. The fixed values add a zero,
    // a small negative and the largest int32.
    return PictureCrop{static_cast<int32_t>(i64()), 0, -5, INT32_MAX};
  }
  AdjustValueMap adjust() {
    AdjustValueMap m;
    const int n = pick(3);
    // Keys run from adj0 to adj4 and two draws may hit the same one. The later number then
    // replaces the earlier, so the map can hold fewer than n entries.
    for (int k = 0; k < n; ++k) m["adj" + std::to_string(pick(5))] = num();
    return m;
  }
  BlipEffect blip() {
    switch (pick(6)) {
      case 0: return BlipEffect{BlipEffect::BiLevel{num()}};
      case 1: return BlipEffect{BlipEffect::Grayscale{}};
      case 2: return BlipEffect{BlipEffect::Alpha{num()}};
      case 3: return BlipEffect{BlipEffect::Luminance{num(), num()}};
      // The second duotone colour and the first colour of a colour change stay absent in the
      // random trees.
      case 4: return BlipEffect{BlipEffect::Duotone{maybe<ColorValue>([&] { return color(); }), {}}};
      default: return BlipEffect{BlipEffect::ColorChange{{}, maybe<ColorValue>([&] { return color(); }), coin()}};
    }
  }
  Cmd command() {
    switch (pick(5)) {
      case 0: return Cmd{Cmd::Move{num(), num()}};
      case 1: return Cmd{Cmd::Line{num(), num()}};
      case 2: return Cmd{Cmd::Quad{num(), num(), num(), num()}};
      case 3: return Cmd{Cmd::Cubic{num(), num(), num(), num(), num(), num()}};
      default: return Cmd{Cmd::Close{}};
    }
  }
  ShapeCommon common_members() {
    ShapeCommon c;
    // Takes the low 32 bits as unsigned, so ids above INT32_MAX occur as well.
    c.id = static_cast<uint32_t>(i64());
    c.name = text();
    c.description = maybe<std::string>([&] { return text(); });
    c.hidden = coin();
    c.placeholder = maybe<Placeholder>([&] {
      return Placeholder{maybe<std::string>([&] { return text(); }), maybe<uint32_t>([&] { return 7u; }), {}, text()};
    });
    // childY and childHeight are always absent while childX and childWidth vary, so each of the
    // four has to be handled on its own.
    c.transform = ShapeTransform{i64(), i64(), i64(), i64(), num(), coin(), coin(),
                                 maybe<int64_t>([&] { return i64(); }), {}, maybe<int64_t>([&] { return i64(); }), {}};
    return c;
  }
  // Gives an empty body or a single paragraph with one run that has default properties, enough to
  // check that a body is carried along inside a shape or a cell.
  TextBody body() {
    TextBody b;
    if (coin()) {
      TextParagraph p;
      TextRun r;
      r.text = text();
      p.runs.push_back(r);
      b.paragraphs.push_back(p);
    }
    return b;
  }
  Shape shape() {
    Shape s;
    s.common = common_members();
    s.geometry = model::ShapeGeometry::from_text(text());
    // Drawn independently of the geometry name, so pairs such as "rect" with a false flag come up
    // and must be kept.
    s.hasPresetGeometry = coin();
    const int paths = pick(3);
    for (int k = 0; k < paths; ++k) {
      CustomGeometryPath p{{}, coin(), coin()};
      const int n = pick(4);
      for (int j = 0; j < n; ++j) p.commands.push_back(command());
      s.paths.push_back(p);
    }
    s.style = maybe<ShapeStyle>([&] { return style(); });
    s.adjustValues = adjust();
    s.fill = maybe<ShapeFill>([&] { return fill(); });
    s.pictureFill = maybe<PictureFill>([&] {
      PictureFill f;
      f.relationshipId = text();
      f.crop = crop();
      f.tile = maybe<PictureTile>([&] { return PictureTile{num(), num()}; });
      return f;
    });
    s.outline = maybe<ShapeOutline>([&] { return outline(); });
    s.effects = maybe<ShapeEffects>([&] { return effects(); });
    s.text = maybe<TextBody>([&] { return body(); });
    return s;
  }
  Picture picture() {
    Picture p;
    p.common = common_members();
    p.relationshipId = maybe<std::string>([&] { return text(); });
    p.crop = crop();
    const int n = pick(3);
    for (int k = 0; k < n; ++k) p.effects.push_back(blip());
    // One of the words is "rect", so pictures both with and without a written geometry key occur.
    p.geometry = model::ShapeGeometry::from_text(text());
    p.adjustValues = adjust();
    p.fill = maybe<ShapeFill>([&] { return fill(); });
    p.outline = maybe<ShapeOutline>([&] { return outline(); });
    p.shapeEffects = maybe<ShapeEffects>([&] { return effects(); });
    p.style = maybe<ShapeStyle>([&] { return style(); });
    return p;
  }
  GraphicFrame frame() {
    GraphicFrame f;
    f.common = common_members();
    switch (pick(4)) {
      case 0: {
        Table t;
        if (coin()) t.grid = {i64(), 0};
        t.properties.bandCol = coin();
        t.properties.styleId = maybe<std::string>([&] { return text(); });
        // Row and cell counts do not follow the grid, so tables come out uneven and empty rows
        // occur. They have to be read back as they stand.
        const int rows = pick(3);
        for (int r = 0; r < rows; ++r) {
          TableRow row;
          if (pick(4) == 0) row.height = i64();
          const int cells = pick(3);
          for (int c = 0; c < cells; ++c) {
            TableCell cell;
            cell.text = body();
            // Each of these is set in about one cell out of five, so most cells keep their
            // defaults and a few mix several members.
            if (pick(5) == 0) cell.gridSpan = 2;
            if (pick(5) == 0) cell.merged = true;
            if (pick(5) == 0) cell.fill = fill();
            if (pick(5) == 0) cell.borders.right = outline();
            row.cells.push_back(cell);
          }
          t.rows.push_back(row);
        }
        f.data.value = t;
        break;
      }
      case 1: f.data.value = GraphicFrameData::ChartRef{text(), maybe<std::string>([&] { return text(); })}; break;
      case 2: f.data.value = GraphicFrameData::DiagramRef{{text(), text()}, maybe<std::string>([&] { return text(); })}; break;
      default:
        // An unknown frame may carry a whole picture with common members of its own, which puts a
        // second full record inside the frame.
        f.data.value = GraphicFrameData::Unknown{maybe<std::string>([&] { return text(); }),
                                                 maybe<Picture>([&] { return picture(); })};
    }
    return f;
  }

  // Each draw advances this shared engine, so adding, removing or reordering a draw changes what
  // the same seed produces from there on.
  std::mt19937 rng_;
};

TEST(ShapeNodeJson, RandomTreesRoundTripIdentically) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    Gen gen(seed);
    std::vector<ShapeNode> shapes;
    // Lists hold one to four nodes: seed 3 gives four and seed 4 gives one. All nodes of a list
    // come from the same generator and therefore differ.
    const int n = 1 + static_cast<int>(seed % 4);
    for (int k = 0; k < n; ++k) shapes.push_back(gen.node(3));
    std::string text;
    ASSERT_TRUE(json::serialize_compact(shapes, text).ok()) << seed;
    // The length computed without the text must match the bytes really written.
    EXPECT_EQ(json::compact_length(shapes), text.size()) << seed;
    auto back = json::from_stored_json<std::vector<ShapeNode>>(text);
    // Stops here on failure, since there would be no value to compare. The seed in the message is
    // enough to build the same tree again.
    ASSERT_TRUE(back.ok()) << seed << ": " << back.error().text() << "\n" << text;
    EXPECT_TRUE(back.value() == shapes) << seed << "\n" << text;
    // Written again, the text is the same byte for byte.
    std::string again;
    // Comparing the second text as well catches differences that equality of the values would not
    // show, such as a changed key order.
    ASSERT_TRUE(json::serialize_compact(back.value(), again).ok());
    EXPECT_EQ(again, text) << seed;
  }
}

}  // namespace
}  // namespace qp::model
