/*
 * Holds the JSON form of a slide master fixed in both directions: a built value must write exactly
 * the expected text, and reading that text must give back an equal value. The tests go from the
 * smallest master that can be read, through one with most members set, to the array form and to
 * inputs that are refused with a given message. Because whole texts are compared, key order and
 * omitted keys are checked too.
 */
#include "model/json/slide_master_json.h"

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

// Absent members are not treated alike: name, themePartPath and background are written as null,
// while backgroundPicture, backgroundReference and colorMap are left out.
constexpr const char* kBare =
    R"({"partPath":"ppt/slideMasters/slideMaster1.xml","name":null,"themePartPath":null,)"
    R"("layoutPartPaths":[],"background":null,"shapes":[],)"
    R"("textStyles":{"title":[],"body":[],"other":[]}})";

SlideMaster bare_master() {
  SlideMaster m;
  m.partPath = "ppt/slideMasters/slideMaster1.xml";
  return m;
}

TEST(SlideMasterJson, BareMasterWritesWithoutColorMap) {
  expect_written(bare_master(), kBare);
  EXPECT_EQ(read_both<SlideMaster>(kBare), bare_master());
}

TEST(SlideMasterJson, ListsAndColorMapKeepTheirOrder) {
  SlideMaster m = bare_master();
  m.name = "Office Theme";
  m.themePartPath = "ppt/theme/theme1.xml";
  // The paths are out of order and one occurs twice, so sorting them or dropping duplicates would
  // fail the comparison. The color map below puts tx1 before bg1 for the same check.
  m.layoutPartPaths = {"ppt/slideLayouts/slideLayout2.xml", "ppt/slideLayouts/slideLayout1.xml",
                       "ppt/slideLayouts/slideLayout2.xml"};
  m.backgroundReference = StyleReference{1001, {}};
  m.colorMap = {{"tx1", "dk1"}, {"bg1", "lt1"}};
  const std::string text =
      R"({"partPath":"ppt/slideMasters/slideMaster1.xml","name":"Office Theme",)"
      R"("themePartPath":"ppt/theme/theme1.xml","layoutPartPaths":)"
      R"(["ppt/slideLayouts/slideLayout2.xml","ppt/slideLayouts/slideLayout1.xml",)"
      R"("ppt/slideLayouts/slideLayout2.xml"],"background":null,)"
      R"("backgroundReference":{"index":1001},"shapes":[],)"
      R"("textStyles":{"title":[],"body":[],"other":[]},"colorMap":{"tx1":"dk1","bg1":"lt1"}})";
  expect_written(m, text);
  EXPECT_EQ(read_both<SlideMaster>(text), m);

  // The repeated bg1 keeps its first place but takes the later value dk2. The unknown key extra is
  // skipped, and name, themePartPath and background may be missing although the writer puts them
  // out as null.
  const SlideMaster dup = read_both<SlideMaster>(
      R"({"colorMap":{"bg1":"lt1","tx1":"dk1","bg1":"dk2"},"partPath":"ppt/slideMasters/slideMaster1.xml",)"
      R"("backgroundPicture":null,"layoutPartPaths":[],"shapes":[],)"
      R"("textStyles":{"title":[],"body":[],"other":[]},"extra":[1]})");
  EXPECT_EQ(dup.colorMap, (ColorMap{{"bg1", "dk2"}, {"tx1", "dk1"}}));
  EXPECT_NE(testing::compact(dup).find(R"("colorMap":{"bg1":"dk2","tx1":"dk1"}})"), std::string::npos);
}

TEST(SlideMasterJson, PositionalFormHasNineOrTenElements) {
  const char* nine = R"(["m",null,null,[],null,null,null,[],[[],[],[]]])";
  SlideMaster m;
  m.partPath = "m";
  EXPECT_EQ(read_both<SlideMaster>(nine), m);
  struct Case {
    const char* text;
    const char* message;
  };
  // The reported length is the zero-based position of the first required element not found, not
  // the number given. With five elements, positions 5 and 6 take their defaults and shapes at
  // position 7 fails.
  const std::vector<Case> cases = {
      {R"(["m",null,null,[],null,null,null,[]])", "invalid length 8, expected struct SlideMaster with 10 elements"},
      {R"(["m",null,null,[],null,null])", "invalid length 7, expected struct SlideMaster with 10 elements"},
      {R"(["m",null,null,[],null])", "invalid length 7, expected struct SlideMaster with 10 elements"},
  };
  for (const auto& c : cases) expect_refused<SlideMaster>(c.text, c.message);
  EXPECT_EQ(text_error<SlideMaster>(R"(["m",null,null,[],null,null,null,[],[[],[],[]],{},1])"),
            "trailing characters");
}

TEST(SlideMasterJson, RefusesMissingRepeatedAndMistypedMembers) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Missing members are reported in declaration order once the object has been read. Wrong types
  // and repeated keys fail during reading, so the second name is reported although partPath is
  // missing as well.
  const std::vector<Case> cases = {
      {R"({"partPath":"m","layoutPartPaths":[],"textStyles":{"title":[],"body":[],"other":[]}})",
       "missing field `shapes`"},
      {R"({"layoutPartPaths":[]})", "missing field `partPath`"},
      {R"({"partPath":"m","shapes":[]})", "missing field `layoutPartPaths`"},
      {R"({"partPath":"m","layoutPartPaths":[],"shapes":[]})", "missing field `textStyles`"},
      {R"({"partPath":"m","layoutPartPaths":[],"shapes":[],"textStyles":{"title":[],"body":[]}})",
       "missing field `other`"},
      {R"({"partPath":"m","layoutPartPaths":[],"shapes":[],"colorMap":null})",
       "invalid type: null, expected a map"},
      {R"({"name":null,"name":null})", "duplicate field `name`"},
      {R"({"partPath":"m","layoutPartPaths":[1]})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) expect_refused<SlideMaster>(c.text, c.message);
  EXPECT_EQ(text_error<std::vector<SlideMaster>>("[[]]"),
            "invalid length 0, expected struct SlideMaster with 10 elements");
  EXPECT_EQ(text_error<std::vector<SlideMaster>>(R"(["m"])"),
            "invalid type: string \"m\", expected struct SlideMaster");
}

}  // namespace
}  // namespace qp::model
