/*
 * Checks the JSON form of a presentation and its slide references: which members are left out when
 * they hold their default, how lists keep their order, and which texts are refused. Tests start
 * from a bare presentation and a shared text prefix, change a few members, then compare the
 * written text and the value read back. Nested paragraph properties are written separately and
 * spliced into the expected text, so their own format is not repeated here.
 */
#include "model/json/presentation_json.h"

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

// An unfinished object ending in a comma; each user must append the remaining members and the
// closing brace. The two sizes are the struct's defaults, since bare() sets nothing but the path.
constexpr const char* kHead =
    R"({"partPath":"ppt/presentation.xml","widthEmu":12192000,"heightEmu":6858000,)";

Presentation bare() {
  Presentation p;
  p.partPath = "ppt/presentation.xml";
  return p;
}

TEST(PresentationJson, FirstSlideNumberIsLeftOutAtOne) {
  const std::string minimal = std::string(kHead) + R"("slides":[],"masterPartPaths":[]})";
  expect_written(bare(), minimal);
  EXPECT_EQ(read_both<Presentation>(minimal), bare());
  // Zero and -1 are written like 2, so the member is dropped only when it equals 1, not when it is
  // zero. Reading text without the key must therefore give 1, as the minimal case above shows.
  for (int32_t n : {0, 2, -1}) {
    Presentation p = bare();
    p.firstSlideNum = n;
    const std::string text = std::string(kHead) + R"("firstSlideNum":)" + std::to_string(n) +
                             R"(,"slides":[],"masterPartPaths":[]})";
    expect_written(p, text);
    EXPECT_EQ(read_both<Presentation>(text), p);
  }
}

TEST(PresentationJson, SlideListAndTextStylesKeepTheirOrder) {
  Presentation p = bare();
  // The ids run from high to low on purpose: sorting by id or by path would swap the entries and
  // fail the comparison.
  p.slides = {{258, "rId9", "ppt/slides/slide2.xml"}, {256, "rId2", "ppt/slides/slide1.xml"}};
  p.masterPartPaths = {"ppt/slideMasters/slideMaster1.xml"};
  ParagraphProperties level1;
  level1.level = 0;
  ParagraphProperties level2;
  level2.level = 1;
  p.defaultTextStyle = {level1, level2};
  p.defaultTextParagraph = level1;
  const std::string pp1 = testing::compact(level1);
  const std::string pp2 = testing::compact(level2);
  const std::string text =
      std::string(kHead) +
      R"("slides":[{"id":258,"relationshipId":"rId9","partPath":"ppt/slides/slide2.xml"},)"
      R"({"id":256,"relationshipId":"rId2","partPath":"ppt/slides/slide1.xml"}],)"
      R"("masterPartPaths":["ppt/slideMasters/slideMaster1.xml"],)"
      R"("defaultTextStyle":[)" + pp1 + "," + pp2 + R"(],"defaultTextParagraph":)" + pp1 + "}";
  expect_written(p, text);
  EXPECT_EQ(read_both<Presentation>(text), p);
}

TEST(PresentationJson, ReadsDefaultsNullsAndShortPositionalForms) {
  // A null default paragraph equals an absent one, and the unknown key "x" is skipped.
  EXPECT_EQ(read_both<Presentation>(std::string(kHead) +
                                    R"("slides":[],"masterPartPaths":[],"defaultTextParagraph":null,"x":{}})"),
            bare());
  // Six elements: the default text style and paragraph take their defaults.
  EXPECT_EQ(read_both<Presentation>(R"(["ppt/presentation.xml",12192000,6858000,1,[],[]])"), bare());
  EXPECT_EQ(read_both<Presentation>(R"(["ppt/presentation.xml",12192000,6858000,1,[],[],[],null])"),
            bare());
  // The largest u32 is still a valid id; one more is refused below.
  EXPECT_EQ(read_both<SlideReference>(R"([4294967295,"rId1","s.xml"])"),
            (SlideReference{4294967295u, "rId1", "s.xml"}));
}

TEST(PresentationJson, RefusesMissingWrongAndOutOfRangeMembers) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A missing key is reported only once the object has been read: the row with "partPath" twice
  // lacks other keys too, yet the duplicate is named. In the positional rows, three elements
  // report length 4, because firstSlideNum at index 3 has a default and slides at index 4 does
  // not. Five elements stop at index 5, masterPartPaths.
  const std::vector<Case> cases = {
      {R"({"partPath":"p","widthEmu":1,"heightEmu":1,"masterPartPaths":[]})", "missing field `slides`"},
      {R"({"widthEmu":1,"slides":[]})", "missing field `partPath`"},
      {R"({"partPath":"p","widthEmu":1.5,"heightEmu":1,"slides":[],"masterPartPaths":[]})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"partPath":"p","widthEmu":1,"heightEmu":1,"firstSlideNum":2147483648,"slides":[],"masterPartPaths":[]})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"partPath":"p","widthEmu":1,"heightEmu":1,"slides":{},"masterPartPaths":[]})",
       "invalid type: map, expected a sequence"},
      {R"({"partPath":"p","partPath":"q"})", "duplicate field `partPath`"},
      {R"(["p",1,1,1,[]])", "invalid length 5, expected struct Presentation with 8 elements"},
      {R"(["p",1,1])", "invalid length 4, expected struct Presentation with 8 elements"},
      {"true", "invalid type: boolean `true`, expected struct Presentation"},
  };
  for (const auto& c : cases) expect_refused<Presentation>(c.text, c.message);

  // All three members of a reference are required, in keyed as well as positional form.
  const std::vector<Case> refs = {
      {R"({"id":4294967296,"relationshipId":"r","partPath":"p"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":-1,"relationshipId":"r","partPath":"p"})", "invalid value: integer `-1`, expected u32"},
      {R"([1,"rId1"])", "invalid length 2, expected struct SlideReference with 3 elements"},
      {R"({"id":1,"partPath":"p"})", "missing field `relationshipId`"},
  };
  for (const auto& c : refs) expect_refused<SlideReference>(c.text, c.message);
  // An error inside a list is reported as if the element stood alone, without its index.
  EXPECT_EQ(text_error<std::vector<SlideReference>>(R"([1])"),
            "invalid type: integer `1`, expected struct SlideReference");
  EXPECT_EQ(text_error<std::vector<SlideReference>>(R"({})"), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace qp::model
