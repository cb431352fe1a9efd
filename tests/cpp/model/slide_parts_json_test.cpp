/*
 * Checks the JSON form of slides and slide layouts side by side, two records that share many
 * members but not all. Values built from bare_slide() and bare_layout() must write an exact text
 * and be read back equal. Further tests tell absent, null and empty members apart, shorten the
 * array form as far as defaults permit, and pair refused inputs with their messages.
 */
#include "model/json/slide_parts_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_test_util.h"

namespace qp::model {
namespace {

using testing::expect_refused;
using testing::expect_written;
using testing::read_both;
using testing::text_error;

struct PartsCase {
  const char* text;
  const char* message;
};

// Unset name, layoutPartPath and background are written as null, but backgroundPicture,
// backgroundReference, colorMapOverride, notes and hidden are omitted. Moving a member from one
// group to the other changes this text.
constexpr const char* kBareSlide =
    R"({"partPath":"ppt/slides/slide1.xml","name":null,"layoutPartPath":null,)"
    R"("showMasterShapes":true,"background":null,"shapes":[]})";
// The layout writes seven keys, since layoutType and masterPartPath stand where the slide has
// layoutPartPath.
constexpr const char* kBareLayout =
    R"({"partPath":"ppt/slideLayouts/slideLayout1.xml","name":null,"layoutType":null,)"
    R"("masterPartPath":null,"showMasterShapes":true,"background":null,"shapes":[]})";

Slide bare_slide() {
  Slide s;
  s.partPath = "ppt/slides/slide1.xml";
  return s;
}

SlideLayout bare_layout() {
  SlideLayout l;
  l.partPath = "ppt/slideLayouts/slideLayout1.xml";
  return l;
}

TEST(SlideJson, NothingOptionalSetWritesTheSixKeys) {
  expect_written(bare_slide(), kBareSlide);
  EXPECT_EQ(read_both<Slide>(kBareSlide), bare_slide());
  expect_written(bare_layout(), kBareLayout);
  EXPECT_EQ(read_both<SlideLayout>(kBareLayout), bare_layout());
}

TEST(SlideJson, EveryMemberWritesInDeclarationOrder) {
  Slide s = bare_slide();
  s.name = "Title";
  s.layoutPartPath = "ppt/slideLayouts/slideLayout2.xml";
  s.showMasterShapes = false;
  s.background = ShapeFill{FillType::None, {}, {}};
  s.backgroundPicture = PictureFill{};
  s.backgroundPicture->relationshipId = "rId3";
  s.backgroundReference = StyleReference{1001, {}};
  s.colorMapOverride = ColorMap{{"bg1", "dk2"}, {"tx1", "lt1"}};
  // The quotes and the line break must come out as JSON escapes. The expected text is a raw
  // string, so its backslashes are literal characters of the JSON.
  s.notes = "Say \"hi\"\n";
  // hidden is an optional flag: a set false is written, an unset one is not.
  s.hidden = false;
  const std::string text =
      R"({"partPath":"ppt/slides/slide1.xml","name":"Title",)"
      R"("layoutPartPath":"ppt/slideLayouts/slideLayout2.xml","showMasterShapes":false,)"
      R"("background":{"type":"none"},"backgroundPicture":{"relationshipId":"rId3"},)"
      R"("backgroundReference":{"index":1001},"shapes":[],)"
      R"("colorMapOverride":{"bg1":"dk2","tx1":"lt1"},"notes":"Say \"hi\"\n","hidden":false})";
  expect_written(s, text);
  EXPECT_EQ(read_both<Slide>(text), s);

  SlideLayout l = bare_layout();
  l.layoutType = "title";
  l.masterPartPath = "ppt/slideMasters/slideMaster1.xml";
  // An override that is set but has no entries is written as {}, which keeps it distinct from no
  // override.
  l.colorMapOverride = ColorMap{};
  const std::string layout_text =
      R"({"partPath":"ppt/slideLayouts/slideLayout1.xml","name":null,"layoutType":"title",)"
      R"("masterPartPath":"ppt/slideMasters/slideMaster1.xml","showMasterShapes":true,)"
      R"("background":null,"shapes":[],"colorMapOverride":{}})";
  expect_written(l, layout_text);
  EXPECT_EQ(read_both<SlideLayout>(layout_text), l);
}

TEST(SlideJson, AbsentEmptyAndNullMembersStayApart) {
  const std::string head = R"({"partPath":"ppt/slides/slide1.xml","showMasterShapes":true,"shapes":[])";
  // Missing keys, nulls and an empty notes string all read as the bare slide.
  EXPECT_EQ(read_both<Slide>(head + "}"), bare_slide());
  // notes is given as an empty string here because, unlike the members around it, it does not
  // accept null. The refusal is checked in the last test.
  EXPECT_EQ(read_both<Slide>(head + R"(,"name":null,"background":null,"backgroundPicture":null,)"
                                    R"("colorMapOverride":null,"notes":"","hidden":null})"),
            bare_slide());
  // A present empty override and a present false flag are kept and written back.
  Slide kept = read_both<Slide>(head + R"(,"colorMapOverride":{},"hidden":false})");
  ASSERT_TRUE(kept.colorMapOverride.has_value());
  EXPECT_TRUE(kept.colorMapOverride->empty());
  EXPECT_EQ(kept.hidden, std::optional<bool>(false));
  // In the searched text hidden follows colorMapOverride directly, which also shows that empty
  // notes are not written between them.
  EXPECT_NE(testing::compact(kept).find(R"("colorMapOverride":{},"hidden":false})"), std::string::npos);
  // A repeated override name keeps its first place and its last value.
  Slide dup = read_both<Slide>(head + R"(,"colorMapOverride":{"bg1":"lt1","tx1":"dk1","bg1":"dk2"}})");
  EXPECT_EQ(dup.colorMapOverride, (ColorMap{{"bg1", "dk2"}, {"tx1", "dk1"}}));
  EXPECT_NE(testing::compact(dup).find(R"("colorMapOverride":{"bg1":"dk2","tx1":"dk1"})"),
            std::string::npos);
  // Keys of the other record are foreign: a layout skips "notes" and "hidden".
  EXPECT_EQ(read_both<SlideLayout>(R"({"notes":"n","hidden":true,"shapes":[],)"
                                   R"("partPath":"ppt/slideLayouts/slideLayout1.xml","showMasterShapes":true})"),
            bare_layout());
}

TEST(SlideJson, PositionalFormsEndOnlyWhereDefaultsAllow) {
  EXPECT_EQ(read_both<Slide>(R"(["ppt/slides/slide1.xml",null,null,true,null,null,null,[]])"),
            bare_slide());
  EXPECT_EQ(read_both<SlideLayout>(
                R"(["ppt/slideLayouts/slideLayout1.xml",null,null,null,true,null,null,null,[]])"),
            bare_layout());
  // The number in the message is the zero-based position of the first required element that is
  // missing, not the element count. Five elements leave positions 5 and 6 to their defaults and
  // fail at shapes, position 7. Three elements fail at showMasterShapes, position 3, which has no
  // default on reading.
  const std::vector<PartsCase> slides = {
      {R"(["p",null,null,true,null,null,null])", "invalid length 7, expected struct Slide with 11 elements"},
      {R"(["p",null,null,true,null])", "invalid length 7, expected struct Slide with 11 elements"},
      {R"(["p",null,null])", "invalid length 3, expected struct Slide with 11 elements"},
  };
  for (const auto& c : slides) expect_refused<Slide>(c.text, c.message);
  // With a twelfth element all eleven members have already been read, so the rest is reported as
  // trailing characters and not as a wrong length.
  EXPECT_EQ(text_error<Slide>(R"(["p",null,null,true,null,null,null,[],null,"",null,1])"),
            "trailing characters");
  // The layout has one more member ahead of shapes than the slide, so the same gap is reported at
  // position 8.
  expect_refused<SlideLayout>(R"(["p",null,null,null,true,null,null,null])",
                              "invalid length 8, expected struct SlideLayout with 10 elements");
}

TEST(SlideJson, RefusesMissingRepeatedAndMistypedMembers) {
  // showMasterShapes must be present even though a newly built slide already holds true, and the
  // number 1 does not pass for true. If several required members are missing, the first in
  // declaration order is named: the second case lacks both partPath and shapes but reports
  // partPath.
  const std::vector<PartsCase> cases = {
      {R"({"partPath":"p","shapes":[]})", "missing field `showMasterShapes`"},
      {R"({"showMasterShapes":true})", "missing field `partPath`"},
      {R"({"partPath":"p","showMasterShapes":true})", "missing field `shapes`"},
      {R"({"name":null,"name":"x"})", "duplicate field `name`"},
      {R"({"partPath":"p","showMasterShapes":true,"shapes":[],"notes":null})",
       "invalid type: null, expected a string"},
      {R"({"partPath":"p","showMasterShapes":true,"shapes":[],"colorMapOverride":"x"})",
       "invalid type: string \"x\", expected a map"},
      {R"({"partPath":"p","showMasterShapes":true,"shapes":[],"colorMapOverride":{"bg1":1}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"partPath":"p","showMasterShapes":1,"shapes":[]})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"partPath":"p","showMasterShapes":true,"shapes":{}})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) expect_refused<Slide>(c.text, c.message);
  // An element of the wrong type is refused with the name of its record, while a wrong outer value
  // is refused as not being a sequence.
  EXPECT_EQ(text_error<std::vector<Slide>>("[1]"), "invalid type: integer `1`, expected struct Slide");
  EXPECT_EQ(text_error<std::vector<SlideLayout>>("null"), "invalid type: null, expected a sequence");
  EXPECT_EQ(text_error<std::vector<SlideLayout>>(R"(["x"])"),
            "invalid type: string \"x\", expected struct SlideLayout");
}

}  // namespace
}  // namespace qp::model
