/*
 * Checks the JSON forms of geometry paths, image effects, shape styles, picture fills, transforms
 * and placeholders. Path commands and image effects are variants tagged by a type member; the rest
 * are plain records. Each group first compares written texts, then reads object and array forms,
 * then runs a table of refusals whose messages must match exactly. Most checks run through both
 * readers, while content_error and text_error pick one of them where the two differ or where only
 * one is of interest.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "json_test_util.h"
#include "model/json/blip_effect_json.h"
#include "model/json/geometry_json.h"
#include "model/json/picture_fill_json.h"
#include "model/json/shape_common_json.h"
#include "model/json/style_json.h"

namespace qp::model {
namespace {

using testing::content_error;
using testing::expect_refused;
using testing::expect_written;
using testing::read_both;
using testing::text_error;
using Cmd = GeometryPathCommand;

// The text is a std::string that owns its characters, while the message points to a literal, which
// lives as long as the program.
struct Refusal {
  std::string text;
  const char* message;
};

TEST(GeometryPathJson, WritesEachCommandAndPathSwitches) {
  // The tag is written first and the coordinates follow as floating point, so an integer 0 in the
  // initializer comes out as 0.0.
  expect_written(Cmd{Cmd::Move{0, 0}}, R"({"type":"move","x":0.0,"y":0.0})");
  expect_written(Cmd{Cmd::Quad{1, 2, 3, 4}}, R"({"type":"quad","cpx":1.0,"cpy":2.0,"x":3.0,"y":4.0})");
  expect_written(Cmd{Cmd::Cubic{1, 2, 3, 4, 5, 6}},
                 R"({"type":"cubic","cp1x":1.0,"cp1y":2.0,"cp2x":3.0,"cp2y":4.0,"x":5.0,"y":6.0})");
  expect_written(Cmd{Cmd::Close{}}, R"({"type":"close"})");
  // The two flags after the commands are noFill and noStroke. Only the one that is true gets a
  // key, so this path writes noStroke and nothing about the fill.
  const CustomGeometryPath triangle{
      {Cmd{Cmd::Move{0.5, 0}}, Cmd{Cmd::Line{1, 1}}, Cmd{Cmd::Line{0, 1}}, Cmd{Cmd::Close{}}}, false, true};
  expect_written(triangle,
                 R"({"commands":[{"type":"move","x":0.5,"y":0.0},{"type":"line","x":1.0,"y":1.0},)"
                 R"({"type":"line","x":0.0,"y":1.0},{"type":"close"}],"noStroke":true})");
  // The list of commands is written even when it is empty, because a path without that key is
  // refused on reading.
  expect_written(CustomGeometryPath{}, R"({"commands":[]})");
  // Infinity has no JSON number and is written as null. A null coordinate is refused on reading,
  // as a case further down shows, so such a command cannot be read back.
  EXPECT_EQ(json::serialize_view(Cmd{Cmd::Line{std::numeric_limits<double>::infinity(), 0}}),
            R"({"type":"line","x":null,"y":0.0})");
}

TEST(GeometryPathJson, ReadsAndRefusesCommands) {
  struct Case {
    const char* text;
    Cmd expected;
  };
  // The tag need not come first in an object, and keys that the variant does not have are skipped,
  // even for close, which has none at all. In an array the tag is the first element and the
  // coordinates follow in written order.
  const std::vector<Case> cases = {
      {R"({"x":0.25,"type":"line","y":1})", Cmd{Cmd::Line{0.25, 1}}},
      {R"({"type":"move","x":1,"y":2,"z":3})", Cmd{Cmd::Move{1, 2}}},
      {R"({"type":"close","x":1})", Cmd{Cmd::Close{}}},
      {R"(["cubic",0,0,1,0,1,1])", Cmd{Cmd::Cubic{0, 0, 1, 0, 1, 1}}},
      {R"(["close"])", Cmd{Cmd::Close{}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_both<Cmd>(c.text), c.expected) << c.text;
  // Variant indexes only in buffered values.
  EXPECT_EQ(json::deserialize_content<Cmd>(json::parse_json(R"({"type":2,"cpx":0,"cpy":0,"x":1,"y":1})").value()).value(),
            (Cmd{Cmd::Quad{0, 0, 1, 1}}));
  // Index 0 is move, the first name in the list of variants; in the check above, 2 is quad.
  EXPECT_EQ(json::deserialize_content<Cmd>(json::parse_json("[0,0.5,0.5]").value()).value(),
            (Cmd{Cmd::Move{0.5, 0.5}}));
  // There are five commands, so 4 is the last index and 5 the first one refused.
  EXPECT_EQ(content_error<Cmd>(R"({"type":5})"),
            "invalid value: integer `5`, expected variant index 0 <= i < 5");
  // A float is no index, even when it is whole.
  EXPECT_EQ(content_error<Cmd>(R"({"type":1.0})"),
            "invalid type: floating point `1.0`, expected variant identifier");
  // The same kind of tag that a buffered value may hold is refused when read straight from text,
  // where only a name will do.
  EXPECT_EQ(text_error<Cmd>(R"({"type":1,"x":0,"y":0})"),
            "invalid type: integer `1`, expected variant identifier");

  // Lengths in the array cases leave the tag out: "cubic" with five numbers is reported as 5
  // against 6. Extra elements are an error in an array, even for close, whereas the object form
  // skips extra keys. Too few and too many elements get different messages: the first names the
  // variant, the second only gives the number of elements.
  const std::vector<Refusal> refusals = {
      {R"({"type":"move","x":1})", "missing field `y`"},
      {R"({"x":1,"y":2})", "missing field `type`"},
      {R"({"type":"move","type":"line","x":0,"y":0})", "duplicate field `type`"},
      {R"({"type":"line","x":0,"x":1,"y":0})", "duplicate field `x`"},
      {R"({"type":"Move","x":0,"y":0})",
       "unknown variant `Move`, expected one of `move`, `line`, `quad`, `cubic`, `close`"},
      {R"(["cubic",0,0,1,0,1])",
       "invalid length 5, expected struct variant GeometryPathCommand::Cubic with 6 elements"},
      {R"(["line",0,0,0])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["close",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"type":"line","x":"1","y":0})", "invalid type: string \"1\", expected f64"},
      {R"({"type":"line","x":null,"y":0})", "invalid type: null, expected f64"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum GeometryPathCommand"},
  };
  for (const auto& c : refusals) expect_refused<Cmd>(c.text, c.message);
}

TEST(GeometryPathJson, ReadsAndRefusesPaths) {
  // The outer array is the path and the inner one its commands, so both flags may be left off the
  // end and default to false.
  EXPECT_EQ(read_both<CustomGeometryPath>("[[]]"), CustomGeometryPath{});
  // Position 1 is noFill; noStroke is missing and stays false.
  EXPECT_EQ(read_both<CustomGeometryPath>("[[],true]"), (CustomGeometryPath{{}, true, false}));
  // The empty array fails at position 0 because the commands have no default. In the last case the
  // first failure wins: the second command lacks x, so the unknown type of the third is not
  // reported.
  const std::vector<Refusal> refusals = {
      {R"({"noFill":true})", "missing field `commands`"},
      {"[]", "invalid length 0, expected struct CustomGeometryPath with 3 elements"},
      {R"({"commands":[],"noFill":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"commands":{}})", "invalid type: map, expected a sequence"},
      {R"({"commands":[{"type":"close"},{"type":"move"},{"type":"x"}]})", "missing field `x`"},
  };
  for (const auto& c : refusals) expect_refused<CustomGeometryPath>(c.text, c.message);
  // Four elements against three members; the path is not a tagged variant, so here each element
  // counts.
  EXPECT_EQ(content_error<CustomGeometryPath>("[[],true,true,true]"),
            "invalid length 4, expected 3 elements in sequence");
}

TEST(BlipEffectJson, WritesEachVariant) {
  // Each effect writes its tag and then its own members; grayscale has none, so the tag stands
  // alone.
  expect_written(BlipEffect{BlipEffect::BiLevel{0.5}}, R"({"type":"biLevel","threshold":0.5})");
  expect_written(BlipEffect{BlipEffect::Grayscale{}}, R"({"type":"grayscale"})");
  expect_written(BlipEffect{BlipEffect::Alpha{1}}, R"({"type":"alpha","amount":1.0})");
  expect_written(BlipEffect{BlipEffect::Luminance{0.1, -0.2}},
                 R"({"type":"luminance","brightness":0.1,"contrast":-0.2})");
  // Absent colours are written as null here, not dropped as in a shape style.
  expect_written(BlipEffect{BlipEffect::Duotone{}}, R"({"type":"duotone","shadow":null,"highlight":null})");
  // The default of useAlpha is true, so it is left out when true and written only when false, as
  // the next check shows. An empty colour gives {} and stays distinct from the null of an absent
  // one.
  expect_written(BlipEffect{BlipEffect::ColorChange{ColorValue{}, {}, true}},
                 R"({"type":"colorChange","from":{},"to":null})");
  expect_written(BlipEffect{BlipEffect::ColorChange{{}, {}, false}},
                 R"({"type":"colorChange","from":null,"to":null,"useAlpha":false})");
}

TEST(BlipEffectJson, ReadsAndRefusesEachForm) {
  struct Case {
    const char* text;
    BlipEffect expected;
  };
  // The array for colorChange has two elements after the tag, so useAlpha takes its default, true.
  // The duotone object may leave out both colours, although writing puts nulls there.
  const std::vector<Case> cases = {
      {R"({"threshold":0.25,"type":"biLevel"})", BlipEffect{BlipEffect::BiLevel{0.25}}},
      {R"(["biLevel",0.25])", BlipEffect{BlipEffect::BiLevel{0.25}}},
      {R"({"type":"grayscale","amount":1})", BlipEffect{BlipEffect::Grayscale{}}},
      {R"({"type":"alpha","amount":1})", BlipEffect{BlipEffect::Alpha{1.0}}},
      {R"(["colorChange",null,null])", BlipEffect{BlipEffect::ColorChange{{}, {}, true}}},
      {R"({"type":"duotone"})", BlipEffect{BlipEffect::Duotone{}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_both<BlipEffect>(c.text), c.expected) << c.text;
  // There are six effects, so 5 is the last valid index, colorChange, whose members may all be
  // missing. Index 6 in the next check is the first outside the range.
  EXPECT_EQ(content_error<BlipEffect>(R"({"type":5})"), "");
  EXPECT_EQ(content_error<BlipEffect>(R"({"type":6})"),
            "invalid value: integer `6`, expected variant index 0 <= i < 6");
  // An array still needs a place for each nullable colour: "colorChange" with one null is reported
  // as length 1. A null useAlpha is refused, because having a default does not make it nullable.
  // An empty array has no first element to serve as the tag, so it is reported as a missing type
  // and not as a wrong length.
  const std::vector<Refusal> refusals = {
      {R"({"type":"biLevel"})", "missing field `threshold`"},
      {R"(["biLevel"])", "invalid length 0, expected struct variant BlipEffect::BiLevel with 1 element"},
      {R"(["colorChange",null])",
       "invalid length 1, expected struct variant BlipEffect::ColorChange with 3 elements"},
      {R"(["luminance",0.1,0.2,0.3])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["grayscale",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"type":"colorChange","useAlpha":null})", "invalid type: null, expected a boolean"},
      {R"({"type":"duotone","shadow":{},"shadow":null})", "duplicate field `shadow`"},
      {R"({"type":"Grayscale"})",
       "unknown variant `Grayscale`, expected one of `biLevel`, `grayscale`, `alpha`, `luminance`, "
       "`duotone`, `colorChange`"},
      {R"({"threshold":0.5})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"("grayscale")", "invalid type: string \"grayscale\", expected internally tagged enum BlipEffect"},
  };
  for (const auto& c : refusals) expect_refused<BlipEffect>(c.text, c.message);
}

TEST(ShapeStyleJson, WritesPresentMembersAndReadsBothForms) {
  // A style with nothing set writes no keys, so false for fillDisabled is left out as well.
  expect_written(ShapeStyle{}, "{}");
  ShapeStyle s;
  // The font colour and the colour inside fill are present but empty, so both are written as {}.
  // The line reference has no colour at all and writes only its index.
  s.fontColor = ColorValue{};
  s.fill = StyleReference{1, ColorValue{}};
  s.line = StyleReference{2, {}};
  s.fillDisabled = true;
  expect_written(s, R"({"fontColor":{},"fill":{"index":1,"color":{}},"line":{"index":2},"fillDisabled":true})");
  // The flag is at position 3 of the array, and the fifth place may be left off.
  ShapeStyle flag;
  flag.fillDisabled = true;
  EXPECT_EQ(read_both<ShapeStyle>("[null,null,null,true]"), flag);
  // The key outline is not a member and is skipped, and an explicit false equals the default.
  EXPECT_EQ(read_both<ShapeStyle>(R"({"outline":{},"fillDisabled":false})"), ShapeStyle{});
  EXPECT_EQ(read_both<StyleReference>(R"({"color":null,"index":3})"), (StyleReference{3, {}}));
  EXPECT_EQ(read_both<StyleReference>("[3,null]"), (StyleReference{3, {}}));
  // Position 0 has a default and position 1 has none, so both [] and [null] fail with length 1,
  // and two nulls fail with length 2. The index must be an integer from 0 to 4294967295. A
  // reference written as [3] is refused, although the object form may leave out the colour.
  const std::vector<Refusal> styles = {
      {"[]", "invalid length 1, expected struct ShapeStyle with 5 elements"},
      {"[null]", "invalid length 1, expected struct ShapeStyle with 5 elements"},
      {"[null,null]", "invalid length 2, expected struct ShapeStyle with 5 elements"},
      {R"({"fillDisabled":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"fill":{"index":1},"fill":null})", "duplicate field `fill`"},
      {R"({"fill":{"color":{}}})", "missing field `index`"},
      {R"({"line":{"index":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"line":{"index":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"line":{"index":1.0}})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"line":[3]})", "invalid length 1, expected struct StyleReference with 2 elements"},
      {R"("x")", "invalid type: string \"x\", expected struct ShapeStyle"},
  };
  for (const auto& c : styles) expect_refused<ShapeStyle>(c.text, c.message);
}

TEST(PictureFillJson, WritesOnlyWhatIsSet) {
  // A picture fill with nothing set writes no keys; a crop of four zeros counts as not set.
  expect_written(PictureFill{}, "{}");
  PictureFill p;
  p.relationshipId = "rId4";
  p.mediaPartPath = "/ppt/media/image1.png";
  expect_written(p, R"({"relationshipId":"rId4","mediaPartPath":"/ppt/media/image1.png"})");
  // One side that is not zero is enough to write the crop, and then all four sides appear. Crop
  // sides are integers, while the tile scales are floating point.
  p.crop.bottom = 1;
  p.tile = PictureTile{1.0, 2.0};
  expect_written(p, R"({"relationshipId":"rId4","mediaPartPath":"/ppt/media/image1.png",)"
                    R"("crop":{"left":0,"top":0,"right":0,"bottom":1},"tile":{"scaleX":1.0,"scaleY":2.0}})");
  EXPECT_EQ(read_both<PictureFill>(testing::compact(p)), p);
}

TEST(PictureFillJson, ReadsAndRefusesEachForm) {
  // All members of a picture fill have defaults, so the array may end at any position, even before
  // the first.
  EXPECT_EQ(read_both<PictureFill>("[]"), PictureFill{});
  PictureFill rid;
  rid.relationshipId = "rId1";
  EXPECT_EQ(read_both<PictureFill>(R"(["rId1"])"), rid);
  EXPECT_EQ(read_both<PictureFill>(R"({"tile":null,"relationshipId":null})"), PictureFill{});
  EXPECT_EQ(read_both<PictureCrop>("[0,0,0,1]"), (PictureCrop{0, 0, 0, 1}));
  // The smallest i32 is accepted; its counterpart in the refusals, 2147483648, is one more than
  // the largest.
  EXPECT_EQ(read_both<PictureCrop>("[-2147483648,0,0,0]"), (PictureCrop{INT32_MIN, 0, 0, 0}));
  // Null works for relationshipId and tile but not for crop, which is a plain record with a
  // default. Once a crop is given, its four sides are required in both forms. For a repeated crop
  // the duplicate is reported before the type of the second value, null, is looked at.
  const std::vector<Refusal> refusals = {
      {R"({"crop":null})", "invalid type: null, expected struct PictureCrop"},
      {R"({"crop":{"left":0,"top":0,"right":0}})", "missing field `bottom`"},
      {R"({"crop":[0,0,0]})", "invalid length 3, expected struct PictureCrop with 4 elements"},
      {R"({"crop":[2147483648,0,0,0]})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"crop":[0.5,0,0,0]})", "invalid type: floating point `0.5`, expected i32"},
      {R"({"tile":{"scaleX":1}})", "missing field `scaleY`"},
      {R"({"tile":[1]})", "invalid length 1, expected struct PictureTile with 2 elements"},
      {R"({"crop":{"left":0,"top":0,"right":0,"bottom":0},"crop":null})", "duplicate field `crop`"},
      {"1", "invalid type: integer `1`, expected struct PictureFill"},
  };
  for (const auto& c : refusals) expect_refused<PictureFill>(c.text, c.message);
  // The first five elements are acceptable, so only the sixth causes the refusal.
  EXPECT_EQ(content_error<PictureFill>("[null,null,[0,0,0,0],[0,0,0,0],null,1]"),
            "invalid length 6, expected 5 elements in sequence");
  // NaN in a tile scale makes the whole write fail, in contrast to the path coordinate above,
  // where a value that is not finite becomes null. Callers have to check the result before they
  // use the output string.
  PictureFill nan;
  nan.tile = PictureTile{std::numeric_limits<double>::quiet_NaN(), 1.0};
  std::string out;
  EXPECT_FALSE(json::serialize_compact(nan, out).ok());
}

TEST(ShapeCommonJson, TransformAndPlaceholderForms) {
  // The four child values are absent and still written as null, unlike the optional members of a
  // picture fill.
  ShapeTransform t{0, 0, 914400, 457200, 0, false, false, {}, {}, {}, {}};
  expect_written(t, R"({"x":0,"y":0,"width":914400,"height":457200,"rotationDeg":0.0,"flipH":false,)"
                    R"("flipV":false,"childX":null,"childY":null,"childWidth":null,"childHeight":null})");
  EXPECT_EQ(read_both<ShapeTransform>("[0,0,914400,457200,0,false,false,null,null,null,null]"), t);
  // The child keys may be missing from an object, but the array form above needs nulls in their
  // places.
  EXPECT_EQ(read_both<ShapeTransform>(
                R"({"x":0,"y":0,"width":914400,"height":457200,"rotationDeg":0,"flipH":false,"flipV":false})"),
            t);
  // serialize_value gives the keys in alphabetical order, not in the order of the members, so its
  // text differs from the one above for the same transform.
  EXPECT_EQ(json::serialize_value(t),
            R"({"childHeight":null,"childWidth":null,"childX":null,"childY":null,"flipH":false,)"
            R"("flipV":false,"height":457200,"rotationDeg":0.0,"width":914400,"x":0,"y":0})");
  // Absent members of a placeholder are written as null, so each of its four keys is in the text.
  Placeholder ph;
  ph.index = 1;
  expect_written(ph, R"({"placeholderType":null,"index":1,"orientation":null,"size":null})");
  EXPECT_EQ(read_both<Placeholder>("[null,1,null,null]"), ph);
  // The key is placeholderType, so type is skipped as unknown and the result equals a default
  // placeholder.
  EXPECT_EQ(read_both<Placeholder>(R"({"type":"title","index":null})"), Placeholder{});

  // Values are checked as they are read, so a float for x is reported before the missing members
  // are. The rotation may be written as the integer 0 in a text, but it can be neither null nor
  // missing.
  const std::vector<Refusal> transforms = {
      {"[0,0,914400,457200,0,false,false,null,null,null]",
       "invalid length 10, expected struct ShapeTransform with 11 elements"},
      {R"({"x":1.0})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"x":0,"y":0,"width":0,"height":0,"rotationDeg":null,"flipH":false,"flipV":false})",
       "invalid type: null, expected f64"},
      {R"({"x":0,"y":0,"width":0,"height":0,"flipH":false,"flipV":false})", "missing field `rotationDeg`"},
      {R"({"x":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const auto& c : transforms) expect_refused<ShapeTransform>(c.text, c.message);
  // The first eleven elements form a valid transform, so the twelfth alone is at fault.
  EXPECT_EQ(content_error<ShapeTransform>("[0,0,0,0,0,false,false,null,null,null,null,1]"),
            "invalid length 12, expected 11 elements in sequence");
  // The array needs its fourth place, size, even though null would be enough there.
  expect_refused<Placeholder>("[null,1,null]", "invalid length 3, expected struct Placeholder with 4 elements");
  expect_refused<Placeholder>(R"({"index":4294967296})", "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(content_error<Placeholder>("[null,1,null,null,null]"),
            "invalid length 5, expected 4 elements in sequence");
}

}  // namespace
}  // namespace qp::model
