/*
 * Checks how comment parts, legacy and modern, are written new and how existing ones are patched.
 * A new part is written whole from a list of entries. For an existing part the comments are
 * matched to the entries and the differences become edits on the source text, so in a UTF-8 part
 * whatever is not edited keeps its exact bytes. The tests go from ids, positions, spans and single
 * edits up to whole parts run through the patch helper.
 */
#include <gtest/gtest.h>

#include <string>

#include "parse/package/comment_parts.h"
#include "save/comment_patch.h"
#include "save/comment_write.h"
#include "xml/limits.h"
#include "xml/reader.h"

namespace qp::save {
namespace {

using model::CommentFlavor;

constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr const char* kP = "http://schemas.openxmlformats.org/presentationml/2006/main";

std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The id has to be built before author is moved from. The default text "t" differs from the "one"
// and "two" in the patched part, which stay as they are: an existing comment does not take its
// text from the entry.
CommentPartEntry legacy(std::string author, uint32_t idx, int64_t x = 0, int64_t y = 0, std::string body = "t") {
  CommentPartEntry e;
  e.id = author + ":" + std::to_string(idx);
  e.authorId = std::move(author);
  e.index = idx;
  e.xEmu = x;
  e.yEmu = y;
  e.text = std::move(body);
  return e;
}

CommentPartEntry modern(std::string id, int64_t x = 0, int64_t y = 0) {
  CommentPartEntry e;
  e.id = std::move(id);
  e.authorId = "{A}";
  e.xEmu = x;
  e.yEmu = y;
  e.text = "body";
  return e;
}

// Each call gets a fresh budget, so parsing in one case does not use up another's.
Result<std::string, PptxParseError> patch(const std::string& part, CommentFlavor flavor,
                                          const std::vector<CommentPartEntry>& entries) {
  xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  return comment_part_patch(part, "ppt/comments/c.xml", flavor, entries, 256, budget);
}

// Every written or patched part must parse.
void expect_well_formed(const std::string& part) {
  xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  EXPECT_TRUE(xml::xml_parse_part(part, "p.xml", budget)) << part;
}

// The 38 characters are 32 hex digits, 4 hyphens and 2 braces. The text is not normalized first: a
// capital letter or a trailing space gives another id.
TEST(CommentGuid, DigestPrefixInUpperCaseGroups) {
  EXPECT_EQ(guid_from_text(""), "{E3B0C442-98FC-1C14-9AFB-F4C8996FB924}");
  EXPECT_EQ(guid_from_text("abc"), "{BA7816BF-8F01-CFEA-4141-40DE5DAE2223}");
  EXPECT_NE(guid_from_text("Abc"), guid_from_text("abc"));
  EXPECT_NE(guid_from_text("abc "), guid_from_text("abc"));
  std::string g = guid_from_text("comment:7:3");
  EXPECT_EQ(g.size(), 38u);
  for (char c : g) EXPECT_FALSE(c >= 'a' && c <= 'z') << g;
}

// A point is 12700 EMU, so one written unit is 1587.5. 2381 is 1.4998 units and gives 1; 2382 is
// 1.5005 and gives 2. INT64_MAX shows that the top of the range works, where multiplying by 8
// first would overflow 64 bits.
TEST(LegacyCommentParts, PositionsRoundHalfAwayFromZeroInEighthsOfAPoint) {
  struct Case { int64_t emu; int64_t written; };
  for (Case c : {Case{12700, 8}, Case{2381, 1}, Case{2382, 2}, Case{-2382, -2}, Case{0, 0},
                 Case{INT64_MAX, 5809998133451827}}) {
    EXPECT_EQ(parse::legacy_comment_position_units(c.emu), c.written) << c.emu;
  }
}

// Entries are not sorted: author "" with index 5 stays before author "1" with index 2. dt appears
// only where created is set. A line feed stays inside the one text element, and empty text still
// gets an opening and a closing tag.
TEST(LegacyCommentParts, WholePartsInListOrderWithOptionalDate) {
  CommentPartEntry a = legacy("", 5, 12700, 2381, "two\nlines");
  CommentPartEntry b = legacy("1", 2);
  b.created = "2024-01-01T00:00:00.000";
  b.text = "";
  std::string part = text(comment_part_new(CommentFlavor::Legacy, {a, b}, 256));
  EXPECT_EQ(part, std::string(kDecl) + "<p:cmLst xmlns:p=\"" + kP + "\">" +
                      "<p:cm authorId=\"\" idx=\"5\"><p:pos x=\"8\" y=\"1\"/><p:text>two\nlines</p:text></p:cm>"
                      "<p:cm authorId=\"1\" dt=\"2024-01-01T00:00:00.000\" idx=\"2\"><p:pos x=\"0\" y=\"0\"/>"
                      "<p:text></p:text></p:cm></p:cmLst>");
  EXPECT_EQ(text(comment_part_new(CommentFlavor::Legacy, {}, 1)),
            std::string(kDecl) + "<p:cmLst xmlns:p=\"" + kP + "\"/>");
}

// The same entry goes to both writers, so each has to leave out what belongs to the other: userId
// in the legacy part, lastIdx in the modern one. The modern one writes providerId even when empty.
TEST(CommentAuthorParts, EachFlavourWritesOnlyItsOwnAttributes) {
  CommentAuthorEntry a{"0", "Ann & Co", "A", "u1", std::nullopt, 0, 0};
  std::string legacy_part = text(comment_authors_part_write({a}, CommentFlavor::Legacy));
  EXPECT_NE(legacy_part.find("<p:cmAuthor clrIdx=\"0\" id=\"0\" initials=\"A\" lastIdx=\"0\" name=\"Ann &amp; Co\"/>"),
            std::string::npos) << legacy_part;
  EXPECT_EQ(legacy_part.find("userId"), std::string::npos);
  std::string modern_part = text(comment_authors_part_write({a}, CommentFlavor::Modern));
  EXPECT_NE(modern_part.find("<p188:author id=\"0\" initials=\"A\" name=\"Ann &amp; Co\" providerId=\"\" userId=\"u1\"/>"),
            std::string::npos) << modern_part;
  EXPECT_EQ(modern_part.find("lastIdx"), std::string::npos);
}

// Attributes come out in name order, without the unset ones. The position is written as given, 10
// and -20, not in eighths of a point as in legacy parts. Replies stand before the comment's own
// body, and a reply with empty text still gets one paragraph.
TEST(ModernCommentParts, CommentWithRepliesAndLineSplitBodies) {
  CommentPartEntry top = modern("{C}", 10, -20);
  top.text = "a\n\nb\n";
  CommentPartEntry r1 = modern("{R1}");
  r1.created = "2024";
  r1.status = "resolved";
  r1.text = "";
  top.replies = {r1, modern("{R2}")};
  std::string cm;
  modern_comment_element(top, 300).write_to(cm);
  EXPECT_EQ(cm.find("<p188:cm authorId=\"{A}\" id=\"{C}\"><pc:sldMkLst><pc:docMk/><pc:sldMk sldId=\"300\"/>"
                    "</pc:sldMkLst><p188:pos x=\"10\" y=\"-20\"/><p188:replyLst>"
                    "<p188:reply authorId=\"{A}\" created=\"2024\" id=\"{R1}\" status=\"resolved\"><p188:txBody>"
                    "<a:bodyPr/><a:lstStyle/><a:p><a:r><a:t></a:t></a:r></a:p></p188:txBody></p188:reply>"),
            0u) << cm;
  std::string body;
  // Three line feeds give four paragraphs: "a", an empty one, "b", and an empty one after the last
  // feed.
  modern_comment_text_body("a\n\nb\n").write_to(body);
  EXPECT_EQ(body, "<p188:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>a</a:t></a:r></a:p>"
                  "<a:p><a:r><a:t></a:t></a:r></a:p><a:p><a:r><a:t>b</a:t></a:r></a:p>"
                  "<a:p><a:r><a:t></a:t></a:r></a:p></p188:txBody>");
  std::string none;
  modern_comment_element(modern("{N}"), 1).write_to(none);
  EXPECT_EQ(none.find("replyLst"), std::string::npos);
  std::string empty_part = text(comment_part_new(CommentFlavor::Modern, {}, 1));
  EXPECT_EQ(empty_part.substr(empty_part.size() - 2), "/>");
  expect_well_formed(text(comment_part_new(CommentFlavor::Modern, {top}, 300)));
}

// Offsets count bytes from the start of the source, declaration included. The outer pair takes in
// the root's tags, the inner pair only what lies between them. Only elements are children, so the
// line break between x and y adds none.
TEST(CommentSpans, OffsetsOfStartInnerAndEmptyForms) {
  std::string src = std::string(kDecl) + "<!-- c --><r a='1'><x/>\n <y>t</y></r><!-- after -->";
  auto spans = comment_part_read_spans(src, "p.xml");
  ASSERT_TRUE(spans);
  size_t r = src.find("<r");
  EXPECT_EQ(spans->start, r);
  EXPECT_EQ(spans->innerStart, src.find("<x/>"));
  EXPECT_EQ(spans->innerEnd, src.find("</r>"));
  EXPECT_EQ(spans->end, src.find("<!-- after"));
  ASSERT_EQ(spans->children.size(), 2u);
  EXPECT_TRUE(spans->children[0].empty_form());
  EXPECT_EQ(spans->children[1].innerStart, src.find("t</y>"));

  // The first source has no root, the second closes r while x is still open.
  for (std::string bad : {std::string(kDecl), std::string("<r><x></r>")}) {
    auto failed = comment_part_read_spans(bad, "ppt/comments/comment1.xml");
    ASSERT_FALSE(failed) << bad;
    EXPECT_NE(failed.error().message().find("ppt/comments/comment1.xml"), std::string::npos);
  }
  EXPECT_NE(comment_part_read_spans(kDecl, "p").error().message().find("missing comment XML root"),
            std::string::npos);
}

TEST(CommentPatchOps, AttributesKeepQuotingAndEscapeNewValues) {
  std::string src = "<p188:cm status='open' id=\"a&amp;b\"  />";
  xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  // The tree supplies unescaped values and the span byte offsets, so both must come from the same
  // source text.
  auto tree = xml::xml_parse_part(src, "p", budget);
  auto span = comment_part_read_spans(src, "p");
  ASSERT_TRUE(tree && span);
  {
    CommentPatch p(src);
    comment_patch_set_attribute(p, *tree, *span, "id", "a&b");  // same value after unescaping
    comment_patch_set_attribute(p, *tree, *span, "status", "done");
    EXPECT_EQ(*comment_patch_apply(std::move(p), "p"), "<p188:cm status='done' id=\"a&amp;b\"  />");
  }
  {
    CommentPatch p(src);
    // A new attribute goes right before the closing slash with a space of its own, which makes
    // three with the two in the source. Its double quotes are why the quotes in the value are
    // escaped.
    comment_patch_set_attribute(p, *tree, *span, "x", "a<b & \"c\"");
    EXPECT_EQ(*comment_patch_apply(std::move(p), "p"),
              "<p188:cm status='open' id=\"a&amp;b\"   x=\"a&lt;b &amp; &quot;c&quot;\"/>");
  }
  {
    // Empty form: a new attribute and new children at the same offset, insertion first.
    CommentPatch p(src);
    // An element in empty form has no closing tag, so its name is passed in to write one. Children
    // are added first here, yet the attribute must still land inside the start tag.
    comment_patch_append_children(p, tree->name, *span, "<k/>");
    comment_patch_set_attribute(p, *tree, *span, "x", "1");
    EXPECT_EQ(*comment_patch_apply(std::move(p), "p"),
              "<p188:cm status='open' id=\"a&amp;b\"   x=\"1\"><k/></p188:cm>");
  }
  {
    CommentPatch p(src);
    EXPECT_EQ(*comment_patch_apply(std::move(p), "p"), src);
    CommentPatch overlapping(src);
    // 0 to 5 and 3 to 6 both claim bytes 3 and 4, so the whole patch is refused. So is the edit
    // below that ends one byte past the source.
    overlapping.edits.push_back(PatchEdit{"", 0, 5});
    overlapping.edits.push_back(PatchEdit{"z", 3, 6});
    EXPECT_FALSE(comment_patch_apply(std::move(overlapping), "p"));
    CommentPatch outside(src);
    outside.edits.push_back(PatchEdit{"", 2, src.size() + 1});
    EXPECT_FALSE(comment_patch_apply(std::move(outside), "p"));
  }
}

// The second comment's 1 stands for 1587.5 EMU. The tests pass 1587, which also rounds to 1 and
// counts as unmoved, so a position is compared in written units, not in EMU.
const std::string kLegacyPart = std::string(kDecl) + "<p:cmLst xmlns:p=\"" + kP + "\">\n" +
                                "  <p:cm authorId=\"1\" idx=\"1\"><p:pos x=\"8\" y=\"0\"/><p:text>one</p:text></p:cm>\n"
                                "  <p:cm authorId=\"1\" idx=\"2\"><p:pos x=\"1\" y=\"1\"/><p:text>two</p:text></p:cm>\n"
                                "  <p:extLst/>\n</p:cmLst>";

TEST(CommentReconcile, LegacyKeepMoveDeleteAndAppend) {
  // Unchanged entries: byte-identical.
  EXPECT_EQ(*patch(kLegacyPart, CommentFlavor::Legacy, {legacy("1", 1, 12700), legacy("1", 2, 1587, 1587)}),
            kLegacyPart);
  // Delete the first comment: exactly its bytes go.
  std::string deleted = *patch(kLegacyPart, CommentFlavor::Legacy, {legacy("1", 2, 1587, 1587)});
  // Only the element itself is cut; the indentation before it and the line break after it stay.
  std::string first = "<p:cm authorId=\"1\" idx=\"1\"><p:pos x=\"8\" y=\"0\"/><p:text>one</p:text></p:cm>";
  std::string expected = kLegacyPart;
  expected.erase(expected.find(first), first.size());
  EXPECT_EQ(deleted, expected);
  // Removing every comment keeps the whitespace and the extension list.
  std::string cleared = *patch(kLegacyPart, CommentFlavor::Legacy, {});
  EXPECT_NE(cleared.find("<p:extLst/>"), std::string::npos);
  EXPECT_EQ(cleared.find("<p:cm "), std::string::npos);
  // Move and append.
  std::string moved = *patch(kLegacyPart, CommentFlavor::Legacy,
                             {legacy("1", 1, 15875), legacy("1", 2, 1587, 1587), legacy("3", 9, 0, 0, "new")});
  // 15875 EMU is 10 units. Only the position changes; the text is still "one".
  EXPECT_NE(moved.find("<p:pos x=\"10\" y=\"0\"/><p:text>one"), std::string::npos) << moved;
  // The new comment goes directly before the root's closing tag and declares its namespace itself,
  // so it does not depend on the prefix the root uses.
  EXPECT_NE(moved.find("<p:cm authorId=\"3\" idx=\"9\" xmlns:p=\"" + std::string(kP) +
                       "\"><p:pos x=\"0\" y=\"0\"/><p:text>new</p:text></p:cm></p:cmLst>"),
            std::string::npos) << moved;
  expect_well_formed(moved);
}

TEST(CommentReconcile, LegacyDefaultKeysMatchTheFirstEntryAndNewCommentsOpenAnEmptyRoot) {
  std::string src = std::string(kDecl) + "<p:cmLst xmlns:p=\"" + kP + "\"><p:cm><p:text>a</p:text></p:cm>" +
                    "<p:cm><p:text>b</p:text></p:cm></p:cmLst>";
  // A missing authorId counts as 0 and a missing idx as 1, so this one entry matches both comments
  // and neither is deleted.
  CommentPartEntry e = legacy("0", 1);
  EXPECT_EQ(*patch(src, CommentFlavor::Legacy, {e}), src);  // both carry the key 0:1, no pos at 0,0
  std::string empty_root = std::string(kDecl) + "<p:cmLst xmlns:p=\"" + kP + "\" />";
  std::string opened = *patch(empty_root, CommentFlavor::Legacy, {legacy("2", 1, 0, 0, "x")});
  // The root's closing slash gives way to the comment and a closing tag; the space before it
  // stays.
  EXPECT_EQ(opened.find(std::string(kDecl) + "<p:cmLst xmlns:p=\"" + kP + "\" ><p:cm "), 0u) << opened;
  EXPECT_TRUE(opened.ends_with("</p:cm></p:cmLst>")) << opened;
  expect_well_formed(opened);
}

// Entry text is UTF-8 and may hold characters the old encoding lacks, such as the euro sign in
// Latin-1. Splicing it into the old bytes would mix two encodings in one part.
TEST(CommentReconcile, APartNotInUtf8IsRewrittenAsUtf8BeforeItIsPatched) {
  // windows-1252 bytes: "caf\xE9" is "café"; the root's prefix is not ASCII.
  const std::string latin = std::string("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<p\xE9:cmLst xmlns:p\xE9=\"") +
                            kP + "\"><p\xE9:cm authorId=\"1\" idx=\"1\"><p\xE9:pos x=\"8\" y=\"0\"/>"
                                 "<p\xE9:text>caf\xE9</p\xE9:text></p\xE9:cm></p\xE9:cmLst>";
  struct Case {
    const char* what;
    std::string source;
    std::vector<CommentPartEntry> entries;
    std::vector<std::string> texts;  // the comment texts read back
  };
  const std::vector<Case> cases = {
      {"a comment added", latin, {legacy("1", 1, 12700), legacy("3", 9, 0, 0, "new caf\xC3\xA9 \xE2\x82\xAC")},
       {"caf\xC3\xA9", "new caf\xC3\xA9 \xE2\x82\xAC"}},
      {"nothing changed", latin, {legacy("1", 1, 12700)}, {"caf\xC3\xA9"}},
      {"every comment removed", latin, {}, {}},
      {"an empty root opened", "<?xml version='1.0' encoding='latin1'?><p\xE9:cmLst xmlns:p\xE9=\"" + std::string(kP) + "\"/>",
       {legacy("3", 9, 0, 0, "\xE2\x82\xAC")}, {"\xE2\x82\xAC"}},
  };
  for (const Case& c : cases) {
    auto out = patch(c.source, CommentFlavor::Legacy, c.entries);
    ASSERT_TRUE(out) << c.what << ": " << out.error().message();
    // This holds for the row with nothing changed too: the part is converted anyway, not returned
    // byte for byte.
    EXPECT_TRUE(out->starts_with(kDecl)) << c.what << ": " << *out;
    EXPECT_TRUE(xml::xml_part_is_utf8(*out)) << c.what;
    xml::ParseLimits limits;
    xml::ParseBudget budget(limits);
    auto tree = xml::xml_parse_part(*out, "c.xml", budget);
    ASSERT_TRUE(tree) << c.what << ": " << *out;
    EXPECT_EQ(tree->name, "p\xC3\xA9:cmLst") << c.what;
    std::vector<std::string> texts;
    for (const xml::XmlElement* t : tree->find_descendants("text")) texts.push_back(t->text());
    EXPECT_EQ(texts, c.texts) << c.what;
  }
}

const std::string kModernNs = std::string(" xmlns:p188=\"") + std::string(kModernCommentsNamespace) + "\"";

TEST(CommentReconcile, ModernStatusPositionAndReplies) {
  std::string src = std::string(kDecl) + "<p188:cmLst" + kModernNs + ">" +
                    "<p188:cm id=\"{C}\" authorId=\"{A}\"><p188:replyLst><p188:reply id=\"{R1}\" authorId=\"{A}\"/>"
                    "<p188:reply id=\"{R2}\" authorId=\"{A}\"/></p188:replyLst><p188:txBody/></p188:cm>"
                    "<p188:cm id=\"{D}\" authorId=\"{A}\"><p188:txBody/></p188:cm>"
                    "<p188:cm id=\"{E}\" authorId=\"{A}\"/></p188:cmLst>";
  CommentPartEntry c = modern("{C}");
  // Against {R1} and {R2} in the source, this list drops {R1}, keeps {R2} as it stands and adds
  // {R3} after it.
  c.replies = {modern("{R2}"), modern("{R3}")};
  c.status = "resolved";
  CommentPartEntry d = modern("{D}", 1, 0);
  d.replies = {modern("{R4}")};
  CommentPartEntry e = modern("{E}", 5, 6);  // empty form: a new position and a status
  e.status = "active";
  std::string out = *patch(src, CommentFlavor::Modern, {c, d, e});
  expect_well_formed(out);
  EXPECT_NE(out.find("<p188:cm id=\"{C}\" authorId=\"{A}\" status=\"resolved\">"), std::string::npos) << out;
  EXPECT_EQ(out.find("{R1}"), std::string::npos);
  EXPECT_NE(out.find("<p188:reply id=\"{R2}\" authorId=\"{A}\"/><p188:reply authorId=\"{A}\" id=\"{R3}\""),
            std::string::npos) << out;
  // {D}: a new position before its new reply list, both before the body.
  EXPECT_NE(out.find("<p188:cm id=\"{D}\" authorId=\"{A}\"><p188:pos x=\"1\"" + kModernNs +
                     " y=\"0\"/><p188:replyLst" + kModernNs + "><p188:reply authorId=\"{A}\" id=\"{R4}\""),
            std::string::npos) << out;
  // An inserted piece declares the namespace on its outermost element, and with attributes in name
  // order the declaration falls between x and y. The entry's text "body" is not added: a comment
  // already in the part keeps the body it has, here none.
  EXPECT_NE(out.find("<p188:cm id=\"{E}\" authorId=\"{A}\" status=\"active\"><p188:pos x=\"5\"" + kModernNs +
                     " y=\"6\"/></p188:cm>"),
            std::string::npos) << out;
}

}  // namespace
}  // namespace qp::save
