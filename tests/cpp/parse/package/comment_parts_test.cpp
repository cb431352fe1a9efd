/*
 * Checks how slide comments and their authors are read in the legacy and the modern format. The
 * comment relationships on the slides settle the flavour for the whole package, and that flavour
 * decides which authors part is read. Comments come out in one flat list, with replies following
 * their parent and naming it by id. Malformed XML and exceeded limits are errors here, whereas a
 * missing part or an unexpected root just yields no comments.
 */
#include "parse/package/comment_parts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qp::parse {
namespace {

// Passing no target makes the relationship external. Reading target before moving from it is fine,
// because a braced list is evaluated from left to right.
model::Relationship typed(std::string id, std::string_view type, std::optional<std::string> target) {
  return {std::move(id), std::string(type), "",
          target ? model::TargetMode::Internal : model::TargetMode::External, std::move(target)};
}

struct CommentFixture {
  std::map<std::string, std::string, std::less<>> content;
  std::vector<model::SlideReference> slides{{256, "rId2", "s1"}, {257, "rId3", "s2"}};
  model::RelationshipMap rels;
  // Both authors parts are always linked, so a test can show that the one matching the flavour is
  // chosen.
  std::vector<model::Relationship> presentation_rels{
      typed("a1", kLegacyCommentAuthorsRelationshipType, "authors.xml"),
      typed("a2", kModernAuthorsRelationshipType, "modern_authors.xml")};
  xml::ParseLimits limits;

  Result<CommentParts, PptxParseError> read() {
    PartMap map;
    for (const auto& [name, text] : content) {
      map[name] = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    // Every read starts with a fresh budget, so repeated reads within a test do not add up their
    // counts.
    xml::ParseBudget budget(limits);
    return package_parse_comments(map, slides, rels, presentation_rels, budget);
  }
};

// The "+7" and "-1" probe the unsigned reader: the first is accepted as 7, and the second leaves
// the colour index unset.
constexpr const char* kLegacyAuthors =
    R"(<p:cmAuthorLst xmlns:p="p"><p:cmAuthor id="0" name="Ann" initials="A" lastIdx="+7" clrIdx="-1"/></p:cmAuthorLst>)";

TEST(CommentParts, NoCommentRelationshipsMeansNoFlavour) {
  CommentFixture f;
  // The authors part is present and valid, yet it must be ignored, since no slide links to any
  // comments.
  f.content["authors.xml"] = kLegacyAuthors;
  auto r = f.read();
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->flavor.has_value());
  EXPECT_TRUE(r->authors.empty());
  EXPECT_TRUE(r->comments.empty());
}

TEST(CommentParts, LegacyCommentsAndAuthors) {
  CommentFixture f;
  f.rels["s1"] = {typed("r1", kLegacyCommentsRelationshipType, "c1.xml")};
  // This modern part sits beside a legacy one on s1. Its content is not XML, so the read would
  // fail if the part were opened.
  f.rels["s2"] = {typed("r1", kModernCommentsRelationshipType, "m2.xml")};
  f.content["c1.xml"] = R"(<p:cmLst xmlns:p="p">
      <p:cm authorId="3" idx="12" dt="2024-01-01T00:00:00"><p:pos x="8" y="-3"/><p:text>hi <b>there</b></p:text></p:cm>
      <p:cm><p:text/></p:cm><p:other/></p:cmLst>)";
  f.content["m2.xml"] = "not read at all";
  f.content["authors.xml"] = kLegacyAuthors;
  auto r = f.read();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->flavor, model::CommentFlavor::Legacy);
  ASSERT_EQ(r->comments.size(), 2u);
  const model::Comment& c = r->comments[0];
  // A legacy comment has no id of its own, so one is made from authorId and idx. With neither
  // attribute present, the second comment gets "0:1".
  EXPECT_EQ(c.id, "3:12");
  EXPECT_EQ(c.authorId, "3");
  EXPECT_EQ(c.slidePartPath, "s1");
  // Text is collected through nested elements, so the words inside the b element are included.
  EXPECT_EQ(c.text, "hi there");
  EXPECT_EQ(c.created, "2024-01-01T00:00:00");
  EXPECT_EQ(c.xEmu, 12700);
  // One legacy unit is 1587.5 EMU, so 8 gives 12700 and -3 gives -4762.5, which rounds away from
  // zero to -4763.
  EXPECT_EQ(c.yEmu, -4763);
  EXPECT_EQ(c.flavor, model::CommentFlavor::Legacy);
  EXPECT_EQ(r->comments[1].id, "0:1");
  EXPECT_EQ(r->comments[1].xEmu, 0);
  ASSERT_EQ(r->authors.size(), 1u);
  EXPECT_EQ(r->authors[0].name, "Ann");
  EXPECT_EQ(r->authors[0].lastIndex, 7u);
  EXPECT_FALSE(r->authors[0].colorIndex.has_value());
  EXPECT_FALSE(r->authors[0].userId.has_value());
}

TEST(CommentParts, ModernCommentsWithReplies) {
  CommentFixture f;
  // The external relationship comes first and ends the search for s2, so the usable one after it
  // is not tried. Otherwise m1.xml would be read for both slides.
  f.rels["s2"] = {typed("r0", kModernCommentsRelationshipType, std::nullopt),
                  typed("r1", kModernCommentsRelationshipType, "m1.xml")};
  f.rels["s1"] = {typed("r1", kModernCommentsRelationshipType, "m1.xml")};
  f.content["m1.xml"] = R"(<p188:cmLst xmlns:p188="x" xmlns:a="a">
      <p188:cm id="c1" authorId="u1" created="t" status="resolved"><p188:pos x="12700" y="5"/>
        <p188:txBody><a:bodyPr/><a:p><a:r><a:t>Hel</a:t></a:r><a:r><a:t>lo</a:t></a:r></a:p>
          <a:p><a:r><a:t>Wor</a:t></a:r><a:br/><a:r><a:t>ld</a:t></a:r><a:endParaRPr/></a:p><a:p/></p188:txBody>
        <p188:replyLst><p188:reply id="r1" authorId="u2"><p188:replyLst><p188:reply id="deep"/></p188:replyLst></p188:reply>
          <p188:reply id="r2"/></p188:replyLst></p188:cm></p188:cmLst>)";
  f.content["modern_authors.xml"] =
      R"(<p188:authorLst xmlns:p188="x"><p188:author id="u1" name="N" initials="" userId="U" providerId="P"/></p188:authorLst>)";
  auto r = f.read();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->flavor, model::CommentFlavor::Modern);
  ASSERT_EQ(r->comments.size(), 3u);  // s2's first modern relationship is external
  // Paragraphs are joined with a line break and a:br adds another. The trailing break comes from
  // the empty last paragraph.
  EXPECT_EQ(r->comments[0].text, "Hello\nWor\nld\n");
  // Modern positions are already in EMU and are not converted.
  EXPECT_EQ(r->comments[0].xEmu, 12700);
  EXPECT_EQ(r->comments[0].status, "resolved");
  EXPECT_EQ(r->comments[0].slidePartPath, "s1");
  EXPECT_EQ(r->comments[1].id, "r1");
  EXPECT_EQ(r->comments[1].parentId, "c1");
  EXPECT_EQ(r->comments[2].id, "r2");
  // Both replies hang from c1. The reply nested inside r1 is left out, which keeps the total at
  // three.
  EXPECT_EQ(r->comments[2].parentId, "c1");
  ASSERT_EQ(r->authors.size(), 1u);
  EXPECT_EQ(r->authors[0].userId, "U");
  EXPECT_EQ(r->authors[0].providerId, "P");
}

TEST(CommentParts, LimitsAndErrors) {
  CommentFixture f;
  f.rels["s1"] = {typed("r1", kLegacyCommentsRelationshipType, "c1.xml")};
  f.content["c1.xml"] = R"(<p:cmLst><p:cm/><p:cm/></p:cmLst>)";
  f.content["authors.xml"] = kLegacyAuthors;
  // Authors count towards the same limit as comments. The two comments use it up, so the author is
  // the third item and the error names authors.xml. A limit of 3 lets all of them through.
  f.limits.max_comments = 2;
  auto over = f.read();
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message(), "PPTX resource limit comments exceeded in authors.xml");
  f.limits.max_comments = 3;
  EXPECT_TRUE(f.read().ok());

  f.content["c1.xml"] = R"(<p:other><p:cm/></p:other>)";
  auto other_root = f.read();
  ASSERT_TRUE(other_root.ok());
  EXPECT_TRUE(other_root->comments.empty());

  f.content["c1.xml"] = "<p:cmLst>";
  auto malformed = f.read();
  ASSERT_FALSE(malformed.ok());
  EXPECT_TRUE(malformed.error().message().starts_with("malformed XML in c1.xml"));

  f.content.erase("c1.xml");
  auto missing = f.read();
  ASSERT_TRUE(missing.ok());
  // The flavour comes from the relationship alone, so it is set even when the part it points to is
  // gone.
  EXPECT_EQ(missing->flavor, model::CommentFlavor::Legacy);
}

TEST(CommentParts, NumberReaders) {
  // Halves round away from zero, so 1 and -1 give 1588 and -1588. The extreme inputs saturate
  // instead of overflowing.
  struct Case {
    int64_t units;
    int64_t emu;
  } positions[] = {{8, 12700}, {-3, -4763}, {1, 1588}, {-1, -1588}, {0, 0},
                   {INT64_MAX, INT64_MAX}, {INT64_MIN, INT64_MIN}};
  for (const Case& c : positions) EXPECT_EQ(legacy_comment_position_emu(c.units), c.emu) << c.units;
  // On the grid: the nearest eighth of a point, read back; a position on it stays.
  struct Snap {
    int64_t emu;
    int64_t kept;
  } grid[] = {{908368, 908050}, {1120104, 1120775}, {12700, 12700}, {2381, 1588}, {2382, 3175},
              {-2382, -3175}, {INT64_MAX, 9223372036854775363}, {INT64_MIN, -9223372036854775363}};
  for (const Snap& c : grid) EXPECT_EQ(legacy_comment_position_on_grid(c.emu), c.kept) << c.emu;
}

}  // namespace
}  // namespace qp::parse
