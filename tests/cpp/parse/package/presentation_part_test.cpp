/*
 * Checks how a presentation part is turned into the model, and how the path of that part is found.
 * Small markup strings go through fragment() into presentation_parse together with the shared
 * table kRels, which resolves the relationship ids named in the markup. Tests that expect a model
 * use parse_ok, and tests that expect a refusal compare the text returned by parse_error. Between
 * them they separate bad input that falls back to a default, bad input that is skipped, and bad
 * input that fails the parse.
 */
#include "parse/package/presentation_part.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using testing::fragment;

// Tests depend on the details of this table: rId3 is external and has no resolved target, rId7
// resolves to the same part as rId2, and rId9 is absent so that it can stand for an unknown id.
// Adding an rId9 would break the cases that expect it to be unresolved.
const std::vector<model::Relationship> kRels{
    {"rId1", "x/slideMaster", "", model::TargetMode::Internal, "ppt/slideMasters/slideMaster1.xml"},
    {"rId2", "x/slide", "", model::TargetMode::Internal, "ppt/slides/slide1.xml"},
    {"rId3", "x/slide", "", model::TargetMode::External, std::nullopt},
    {"rId4", "x/slide", "", model::TargetMode::Internal, "ppt/slides/slide4.xml"},
    {"rId5", "x/slide", "", model::TargetMode::Internal, "ppt/slides/slide5.xml"},
    {"rId6", "x/slide", "", model::TargetMode::Internal, "ppt/slides/slide6.xml"},
    {"rId7", "x/slide", "", model::TargetMode::Internal, "ppt/slides/slide1.xml"},
};

model::Presentation parse_ok(std::string_view markup) {
  auto p = presentation_parse("ppt/presentation.xml", fragment(markup), kRels);
  // EXPECT records a failure but carries on, so a default model is returned and the caller's own
  // checks still run. The streamed error() is evaluated only when the check fails.
  EXPECT_TRUE(p.ok()) << p.error().message();
  return p.ok() ? std::move(p).value() : model::Presentation{};
}

std::string parse_error(std::string_view markup) {
  auto p = presentation_parse("ppt/presentation.xml", fragment(markup), kRels);
  // Success gives "ok", so a failure case that parses after all shows up as a plain text mismatch.
  return p.ok() ? "ok" : p.error().message();
}

TEST(PresentationPart, SlideSizeAndFirstSlideNumber) {
  // Width and height fall back separately, to 12192000 and 6858000: cx="0" cy="5" gives 12192000
  // by 5. A leading plus sign is accepted, while zero, negatives, a lone sign and a leading space
  // are not. The upper bound is inclusive: 1000000000000000 is kept and one more falls back.
  struct Case {
    const char* attrs;
    int64_t width, height;
  } sizes[] = {
      {R"(cx="9144000" cy="6858000")", 9144000, 6858000},
      {R"(cx="0" cy="5")", 12192000, 5},
      {R"(cx="+9144000")", 9144000, 6858000},
      {R"(cx="1000000000000000" cy="1000000000000001")", 1000000000000000, 6858000},
      {R"(cx="-5" cy="x")", 12192000, 6858000},
      {R"(cx="+" cy=" 7")", 12192000, 6858000},
  };
  for (const Case& c : sizes) {
    auto p = parse_ok(std::string("<p:presentation><p:sldSz ") + c.attrs + "/></p:presentation>");
    EXPECT_EQ(p.widthEmu, c.width) << c.attrs;
    EXPECT_EQ(p.heightEmu, c.height) << c.attrs;
  }
  auto none = parse_ok("<p:presentation/>");
  EXPECT_EQ(none.widthEmu, 12192000);
  EXPECT_EQ(none.heightEmu, 6858000);
  EXPECT_EQ(none.firstSlideNum, 1);
  // The first slide number may be negative. Text that is not a number gives 1, and so does
  // 2147483648, one past the largest 32-bit signed value.
  EXPECT_EQ(parse_ok(R"(<p:presentation firstSlideNum="-3"/>)").firstSlideNum, -3);
  EXPECT_EQ(parse_ok(R"(<p:presentation firstSlideNum="x"/>)").firstSlideNum, 1);
  EXPECT_EQ(parse_ok(R"(<p:presentation firstSlideNum="2147483648"/>)").firstSlideNum, 1);
}

TEST(PresentationPart, SlideListEntries) {
  auto p = parse_ok(R"(<p:presentation><p:sldIdLst>
      <p:sldId id="256" r:id="rId2"/><p:other/><p:sldId id="4294967296" r:id="rId4"/>
      <p:sldId id="-1" r:id="rId5"/><p:sldId id="+7" r:id="rId6"/></p:sldIdLst></p:presentation>)");
  // The unknown element is skipped, leaving four slides. An unusable id does not drop its slide or
  // fail the parse but becomes 0: 4294967296 is one past the unsigned 32-bit range, and -1 is
  // below it. "+7" reads as 7.
  ASSERT_EQ(p.slides.size(), 4u);
  EXPECT_EQ(p.slides[0], (model::SlideReference{256, "rId2", "ppt/slides/slide1.xml"}));
  EXPECT_EQ(p.slides[1].id, 0u);
  EXPECT_EQ(p.slides[2].id, 0u);
  EXPECT_EQ(p.slides[3].id, 7u);

  // Unlike a bad id number, an unresolved relationship fails the parse. With no r:id attribute the
  // message names the plain id instead, hence "relationship 1" in the ns1:id case, and with
  // neither attribute it ends after the space.
  struct Case {
    const char* entry;
    const char* error;
  } failures[] = {
      {R"(<p:sldId id="1" r:id="rId9"/>)", "missing required PPTX part slide relationship rId9"},
      // One part listed twice, by one relationship or by two.
      {R"(<p:sldId id="1" r:id="rId2"/><p:sldId id="2" r:id="rId2"/>)",
       "invalid relationship target ppt/slides/slide1.xml (listed twice in the slide list) from ppt/presentation.xml"},
      {R"(<p:sldId id="1" r:id="rId2"/><p:sldId id="2" r:id="rId4"/><p:sldId id="3" r:id="rId7"/>)",
       "invalid relationship target ppt/slides/slide1.xml (listed twice in the slide list) from ppt/presentation.xml"},
      {R"(<p:sldId id="1" r:id="rId3"/>)", "missing required PPTX part slide relationship rId3"},
      {R"(<p:sldId id="1" ns1:id="rId2"/>)", "missing required PPTX part slide relationship 1"},
      {R"(<p:sldId/>)", "missing required PPTX part slide relationship "},
  };
  for (const Case& c : failures) {
    EXPECT_EQ(parse_error(std::string("<p:presentation><p:sldIdLst>") + c.entry +
                          "</p:sldIdLst></p:presentation>"),
              c.error)
        << c.entry;
  }
}

TEST(PresentationPart, MastersSkipUnresolvedEntries) {
  // Masters are more lenient than slides: the unknown rId9 and the external rId3 are dropped
  // without an error.
  auto p = parse_ok(R"(<p:presentation><p:sldMasterIdLst><p:sldMasterId r:id="rId9"/>
      <p:sldMasterId r:id="rId1"/><p:sldMasterId r:id="rId3"/></p:sldMasterIdLst></p:presentation>)");
  EXPECT_EQ(p.masterPartPaths, std::vector<std::string>{"ppt/slideMasters/slideMaster1.xml"});
}

TEST(PresentationPart, DefaultTextStyle) {
  auto with = parse_ok(R"(<p:presentation><p:defaultTextStyle><a:defPPr algn="ctr"/>
      <a:lvl1pPr marL="0"/></p:defaultTextStyle></p:presentation>)");
  // One level in the markup still gives all nine levels, whereas a missing defaultTextStyle gives
  // an empty list. The defPPr element is held apart from the levels.
  EXPECT_EQ(with.defaultTextStyle.size(), 9u);
  EXPECT_TRUE(with.defaultTextParagraph.has_value());
  auto without_def = parse_ok(
      R"(<p:presentation><p:defaultTextStyle><a:lvl1pPr/></p:defaultTextStyle></p:presentation>)");
  EXPECT_FALSE(without_def.defaultTextParagraph.has_value());
  EXPECT_TRUE(parse_ok("<p:presentation/>").defaultTextStyle.empty());
}

TEST(PresentationPart, PathFollowsTheOfficeDocumentRelationship) {
  model::RelationshipMap map;
  EXPECT_EQ(presentation_part_path(map), "ppt/presentation.xml");
  map[""] = {{"r1", "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument", "",
              model::TargetMode::Internal, "main/p.xml"}};
  EXPECT_EQ(presentation_part_path(map), "main/p.xml");
  // A relationship that is present but has no resolved target counts the same as none, so the
  // default path returns.
  map[""][0].resolvedTarget.reset();
  EXPECT_EQ(presentation_part_path(map), "ppt/presentation.xml");
}

}  // namespace
}  // namespace qp::parse
