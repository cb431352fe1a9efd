/*
 * These tests check how edited comments reach the parts of a saved package, in two stages that are
 * tested apart. comment_save_from_decks compares a current snapshot with a baseline and gives a
 * CommentSave, or nothing when no rewrite is needed. comment_parts_sync then applies a CommentSave
 * to a PartStore: it writes comment and author parts, content types and relationships, and records
 * removed parts in a set that the caller owns. The first group feeds the sync from Fixture with
 * handmade saves. The second builds snapshots with Decks and looks only at the resulting
 * CommentSave, so no XML is involved there.
 */
#include <gtest/gtest.h>

#include "parse/package/comment_parts.h"
#include "save/comment_sync.h"
#include "save_fixture.h"

namespace qp::save {
namespace {

using model::CommentFlavor;
using testing::part;
using testing::text_of;

constexpr const char* kSyncP = "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr const char* kSyncDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

std::string legacy_authors_part(std::string_view body) {
  return std::string(kSyncDecl) + "<p:cmAuthorLst xmlns:p=\"" + kSyncP + "\">" + std::string(body) + "</p:cmAuthorLst>";
}

// A two-slide package; `legacy_comments` gives slide 1 a classic comment part and an authors part.
struct Fixture {
  // The deck is described twice: sync() hands over this model, while each test builds its
  // PartStore from the raw parts below. A change to the comment setup usually has to be made in
  // both.
  model::PptxPackage package;
  std::vector<opc::PackagePart> parts;

  explicit Fixture(bool legacy_comments, std::string authors_body = "<p:cmAuthor id=\"0\" name=\"Bob\" initials=\"B\" lastIdx=\"3\" clrIdx=\"0\"/>") {
    package.presentation.partPath = "ppt/presentation.xml";
    // Push order matters, because a test looks parts up by position. The two slides take 0 and 1,
    // content types 2, the presentation 3 and its relationships 4, so with legacy comments the
    // comment part is parts[5] and the authors part parts[6].
    for (int i = 1; i <= 2; ++i) {
      model::Slide s;
      s.partPath = "ppt/slides/slide" + std::to_string(i) + ".xml";
      package.slides.push_back(s);
      parts.push_back(part(s.partPath, "<p:sld/>"));
    }
    parts.push_back(part("[Content_Types].xml", testing::kContentTypes));
    parts.push_back(part("ppt/presentation.xml", "<p:presentation/>"));
    parts.push_back(part("ppt/_rels/presentation.xml.rels",
                         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"));
    if (legacy_comments) {
      package.commentFlavor = CommentFlavor::Legacy;
      parts.push_back(part("ppt/comments/comment1.xml",
                           std::string(kSyncDecl) + "<p:cmLst xmlns:p=\"" + kSyncP +
                               "\"><p:cm authorId=\"0\" idx=\"3\"><p:pos x=\"0\" y=\"0\"/><p:text>hi</p:text></p:cm></p:cmLst>"));
      parts.push_back(part("ppt/commentAuthors.xml", legacy_authors_part(authors_body)));
      // The model keeps the target as written and also the resolved path:
      // "../comments/comment1.xml" seen from ppt/slides is ppt/comments/comment1.xml.
      model::Relationship c{"rId9", std::string(parse::kLegacyCommentsRelationshipType), "../comments/comment1.xml",
                            model::TargetMode::Internal, "ppt/comments/comment1.xml"};
      package.relationships["ppt/slides/slide1.xml"].push_back(c);
      parts.push_back(part("ppt/slides/_rels/slide1.xml.rels",
                           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"rId9\" Type=\"" + std::string(parse::kLegacyCommentsRelationshipType) +
                               "\" Target=\"../comments/comment1.xml\"/></Relationships>"));
      model::Relationship a{"rId7", std::string(parse::kLegacyCommentAuthorsRelationshipType), "commentAuthors.xml",
                            model::TargetMode::Internal, "ppt/commentAuthors.xml"};
      package.relationships["ppt/presentation.xml"].push_back(a);
    }
  }
};

// Builds a classic comment entry whose id joins author and index, so author "0" with index 3 gives
// "0:3".
CommentPartEntry legacy_entry(std::string author, uint32_t idx, std::string body) {
  CommentPartEntry e;
  // The id must be built before the next line moves author away, or it would be made from a
  // moved-from string.
  e.id = author + ":" + std::to_string(idx);
  e.authorId = std::move(author);
  e.index = idx;
  e.text = std::move(body);
  return e;
}

// Runs one sync with default limits and a budget of its own, so a test that syncs several times
// does not use up one budget across the calls. The store and the dropped set come from the caller
// and carry over from call to call.
Status<PptxParseError> sync(PartStore& store, const Fixture& f, const CommentSave& save,
                            std::unordered_set<std::string>& dropped) {
  xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  return comment_parts_sync(store, f.package, save, dropped, budget);
}

TEST(CommentPartsSync, FirstCommentCreatesPartsContentTypesAndRelationships) {
  Fixture f(false);
  PartStore store(f.parts);
  std::unordered_set<std::string> dropped;
  CommentSave save;
  // The sixth value is the last comment index used by the author, here 1 to match Ann's single
  // comment below.
  save.authors = {CommentAuthorEntry{"0", "Ann", "A", std::nullopt, std::nullopt, 1, 0}};
  // The package has no comment part yet, but the new one is expected as comment2.xml. The number
  // therefore goes with slide2 and is not simply the first free one.
  save.slides = {SlideCommentSave{"ppt/slides/slide2.xml", 257, {legacy_entry("0", 1, "hello")}}};
  ASSERT_TRUE(sync(store, f, save, dropped));
  std::string comments = text_of(part_store_get(store, "ppt/comments/comment2.xml"));
  EXPECT_NE(comments.find("<p:text>hello</p:text>"), std::string::npos);
  EXPECT_NE(text_of(part_store_get(store, "ppt/commentAuthors.xml")).find("name=\"Ann\""), std::string::npos);
  std::string types = text_of(part_store_get(store, "[Content_Types].xml"));
  EXPECT_NE(types.find("/ppt/comments/comment2.xml"), std::string::npos);
  EXPECT_NE(types.find("/ppt/commentAuthors.xml"), std::string::npos);
  std::string slide_rels = text_of(part_store_get(store, "ppt/slides/_rels/slide2.xml.rels"));
  // Targets are relative to the part that owns the relationship: a slide climbs out of ppt/slides
  // first, while the presentation sits in the same folder as commentAuthors.xml and needs only the
  // file name.
  EXPECT_NE(slide_rels.find("Target=\"../comments/comment2.xml\""), std::string::npos) << slide_rels;
  // Slide 2 had no relationships part, so one is created and its numbering starts at rId1.
  EXPECT_NE(slide_rels.find("Id=\"rId1\""), std::string::npos);
  std::string pres_rels = text_of(part_store_get(store, "ppt/_rels/presentation.xml.rels"));
  EXPECT_NE(pres_rels.find("Target=\"commentAuthors.xml\""), std::string::npos) << pres_rels;
  EXPECT_TRUE(dropped.empty());
}

// Runs three saves in a row against one store: an unchanged one, one that raises an author's last
// index, and one that empties the slide. The order matters, since the byte comparisons hold only
// while nothing has been rewritten.
TEST(CommentPartsSync, ExistingPartsArePatchedAndEmptiedOnesDropped) {
  Fixture f(true);
  PartStore store(f.parts);
  std::unordered_set<std::string> dropped;
  CommentSave save;
  // The save says 2 while the part says lastIdx 3. The higher number in the part wins, so an index
  // that was already handed out is not offered again.
  save.authors = {CommentAuthorEntry{"0", "Bob", "B", std::nullopt, std::nullopt, 2, 0}};
  save.slides = {SlideCommentSave{"ppt/slides/slide1.xml", 256, {legacy_entry("0", 3, "hi")}}};
  ASSERT_TRUE(sync(store, f, save, dropped));
  // Unchanged comment part and an author whose lastIdx is already higher: bytes kept.
  EXPECT_EQ(text_of(part_store_get(store, "ppt/comments/comment1.xml")), text_of(&f.parts[5].bytes));
  EXPECT_EQ(text_of(part_store_get(store, "ppt/commentAuthors.xml")), text_of(&f.parts[6].bytes));

  // Now 5 is above the stored 3, so the authors part has to be patched.
  save.authors[0].lastIndex = 5;
  ASSERT_TRUE(sync(store, f, save, dropped));
  EXPECT_NE(text_of(part_store_get(store, "ppt/commentAuthors.xml")).find("lastIdx=\"5\""), std::string::npos);

  CommentSave none;
  // A slide listed with an empty comment list means that its comments are gone. With no authors
  // left either, both the comment part and the authors part must be dropped.
  none.slides = {SlideCommentSave{"ppt/slides/slide1.xml", 256, {}}};
  ASSERT_TRUE(sync(store, f, none, dropped));
  EXPECT_TRUE(dropped.count("ppt/comments/comment1.xml"));
  EXPECT_TRUE(dropped.count("ppt/commentAuthors.xml"));
  // Dropping a part also has to remove what points at it: the slide's relationship here and the
  // content type entry below.
  EXPECT_EQ(text_of(part_store_get(store, "ppt/slides/_rels/slide1.xml.rels")).find("comments"), std::string::npos);
  std::string types = text_of(part_store_get(store, "[Content_Types].xml"));
  EXPECT_EQ(types.find("comment1.xml"), std::string::npos);
}

// The same comment is saved in the modern flavour. The classic parts must go and the modern ones
// appear under other names, and the slide's relationships must end up with the modern type alone.
TEST(CommentPartsSync, SwitchingToModernDropsEveryLegacyPart) {
  Fixture f(true);
  PartStore store(f.parts);
  std::unordered_set<std::string> dropped;
  CommentSave save;
  save.flavor = CommentFlavor::Modern;
  save.authors = {CommentAuthorEntry{"{A}", "Bob", "B", std::nullopt, std::nullopt, 0, 0}};
  // Filled in by hand because legacy_entry would make an "author:index" id, while modern ids are
  // written in braces.
  CommentPartEntry c;
  c.id = "{C}";
  c.authorId = "{A}";
  c.text = "hi";
  save.slides = {SlideCommentSave{"ppt/slides/slide1.xml", 256, {c}}};
  ASSERT_TRUE(sync(store, f, save, dropped));
  EXPECT_TRUE(dropped.count("ppt/comments/comment1.xml"));
  EXPECT_TRUE(dropped.count("ppt/commentAuthors.xml"));
  EXPECT_NE(text_of(part_store_get(store, "ppt/comments/modernComment1.xml")).find("id=\"{C}\""), std::string::npos);
  EXPECT_NE(text_of(part_store_get(store, "ppt/authors.xml")).find("p188:authorLst"), std::string::npos);
  std::string slide_rels = text_of(part_store_get(store, "ppt/slides/_rels/slide1.xml.rels"));
  EXPECT_EQ(slide_rels.find(parse::kLegacyCommentsRelationshipType), std::string::npos) << slide_rels;
  EXPECT_NE(slide_rels.find(parse::kModernCommentsRelationshipType), std::string::npos) << slide_rels;
}

TEST(CommentPartsSync, NewLegacyAuthorNeverTakesTheIdOfAnotherPersonInThePart) {
  // Bob holds id 0 in the authors part but has no surviving comment; Ann's new comment was
  // numbered 0 too. She gets the next free id, and her comment follows.
  Fixture f(true);
  PartStore store(f.parts);
  std::unordered_set<std::string> dropped;
  CommentSave save;
  save.authors = {CommentAuthorEntry{"0", "Ann", "A", std::nullopt, std::nullopt, 1, 0}};
  save.slides = {SlideCommentSave{"ppt/slides/slide1.xml", 256, {legacy_entry("0", 1, "new")}}};
  ASSERT_TRUE(sync(store, f, save, dropped));
  std::string authors = text_of(part_store_get(store, "ppt/commentAuthors.xml"));
  EXPECT_NE(authors.find("name=\"Bob\""), std::string::npos);
  // The searched text spells out the attributes in the order the writer emits them, here
  // alphabetical, so a change in that order breaks this check even when the values are right.
  EXPECT_NE(authors.find("<p:cmAuthor clrIdx=\"0\" id=\"1\" initials=\"A\" lastIdx=\"1\" name=\"Ann\" xmlns:p="),
            std::string::npos) << authors;
  std::string comments = text_of(part_store_get(store, "ppt/comments/comment1.xml"));
  EXPECT_EQ(comments.find("<p:text>hi</p:text>"), std::string::npos);  // Bob's old comment went
  // Only the author reference moves from 0 to 1; the comment keeps its index 1, which agrees with
  // Ann's lastIdx of 1.
  EXPECT_NE(comments.find("<p:cm authorId=\"1\" idx=\"1\""), std::string::npos) << comments;
}

}  // namespace
}  // namespace qp::save

namespace qp::save {
namespace {

// Makes a snapshot comment with a fixed text; resolved and parentId stay at their defaults for the
// tests to set.
deck::CommentSnapshot snap(std::string id, std::string slide, std::string author, std::string initials = "") {
  deck::CommentSnapshot c;
  c.id = std::move(id);
  c.slideId = std::move(slide);
  c.author = std::move(author);
  c.initials = std::move(initials);
  c.text = "t";
  return c;
}

// A package and a baseline snapshot that agree with each other: two slides, and one resolved
// comment by Bob on the first. Tests copy the baseline, edit the copy and ask what has to be
// saved. Cy has no comment, which shows whether idle authors are kept.
struct Decks {
  model::PptxPackage package;
  deck::DeckSnapshot baseline;

  explicit Decks(model::CommentFlavor flavor = model::CommentFlavor::Legacy) {
    package.presentation.slides = {{256, "rId2", "ppt/slides/slide1.xml"}, {257, "rId3", "ppt/slides/slide2.xml"}};
    package.commentAuthors = {model::CommentAuthor{"0", "Bob", "B", 2u, 0u, std::nullopt, std::nullopt},
                              model::CommentAuthor{"3", "Cy", "C", 1u, 1u, std::nullopt, std::nullopt}};
    model::Comment s;
    // A classic id is author and index, so "0:2" is Bob's comment 2 and matches his last index of
    // 2.
    s.id = flavor == model::CommentFlavor::Legacy ? "0:2" : "{S}";
    s.authorId = "0";
    s.status = "resolved";
    s.flavor = flavor;
    package.comments = {s};
    baseline.commentFlavor = flavor;
    for (int i = 1; i <= 2; ++i) {
      deck::SlideSnapshot slide;
      slide.id = "slide:" + std::to_string(i);
      slide.sourcePartPath = "ppt/slides/slide" + std::to_string(i) + ".xml";
      baseline.slides.push_back(slide);
    }
    // The snapshot id carries the source id at its end, "comment:0:0:2" for the classic flavour.
    // The next line sets resolved to agree with the source status.
    baseline.comments = {snap("comment:0:" + s.id, "slide:1", "Bob", "B")};
    baseline.comments[0].resolved = true;
  }
};

TEST(CommentSaveFromDecks, UnchangedOrGoneWithTheirSlidesNeedsNoRewrite) {
  Decks d;
  EXPECT_FALSE(comment_save_from_decks(d.baseline, d.baseline, d.package));
  d.baseline.comments.push_back(snap("comment:1:5", "slide:2", "Bob", "B"));
  deck::DeckSnapshot current = d.baseline;
  // The slide and its only comment go together. Nothing is left to write for that slide, so the
  // result is still empty.
  current.slides.pop_back();
  current.comments.pop_back();
  EXPECT_FALSE(comment_save_from_decks(current, d.baseline, d.package));
}

TEST(CommentSaveFromDecks, NewLegacyAuthorTakesTheNextNumberAndSourceCommentsKeepTheirIdentity) {
  Decks d;
  deck::DeckSnapshot current = d.baseline;
  current.comments[0].resolved = false;  // a source comment that was resolved becomes active
  current.comments.push_back(snap("comment:7:3", "slide:2", "Ann", "A"));
  auto save = comment_save_from_decks(current, d.baseline, d.package);
  ASSERT_TRUE(save);
  ASSERT_EQ(save->slides.size(), 2u);
  const CommentPartEntry& kept = save->slides[0].comments.at(0);
  EXPECT_EQ(kept.id, "0:2");
  EXPECT_EQ(kept.authorId, "0");
  EXPECT_EQ(kept.index, 2u);
  EXPECT_EQ(kept.status, "active");
  const CommentPartEntry& added = save->slides[1].comments.at(0);
  // A comment with no source counterpart gets an id computed from its snapshot id, so the same
  // snapshot gives the same id again.
  EXPECT_EQ(added.id, guid_from_text("comment:7:3"));
  // The package has authors 0 and 3, so the next number is 3 + 1 = 4. Counting the authors would
  // give 2.
  EXPECT_EQ(added.authorId, "4");
  EXPECT_EQ(added.index, 1u);
  EXPECT_EQ(save->slides[1].slidePartPath, "ppt/slides/slide2.xml");
  EXPECT_EQ(save->slides[1].slideId, 257u);
  // Bob, Cy and Ann: existing authors stay in the list, even Cy, who has no comment.
  ASSERT_EQ(save->authors.size(), 3u);
  EXPECT_EQ(save->authors[2], (CommentAuthorEntry{"4", "Ann", "A", std::nullopt, std::nullopt, 1, 2}));
}

TEST(CommentSaveFromDecks, ModernRepliesNestUnderTheirParentAndAFlavourSwitchListsEverySlide) {
  Decks d(model::CommentFlavor::Modern);
  deck::DeckSnapshot current = d.baseline;
  deck::CommentSnapshot reply = snap("comment:1:9", "slide:1", "Ann");
  // The link uses the parent's snapshot id; the save turns it into nesting, so the reply appears
  // under the top comment and not beside it.
  reply.parentId = current.comments[0].id;
  current.comments.push_back(reply);
  auto save = comment_save_from_decks(current, d.baseline, d.package);
  ASSERT_TRUE(save);
  ASSERT_EQ(save->slides.size(), 1u);  // only the slide whose comments changed
  const CommentPartEntry& top = save->slides[0].comments.at(0);
  EXPECT_EQ(top.status, "resolved");
  ASSERT_EQ(top.replies.size(), 1u);
  EXPECT_EQ(top.replies[0].authorId, guid_from_text("author:Ann:"));

  deck::DeckSnapshot switched;
  switched.slides = d.baseline.slides;
  switched.commentFlavor = model::CommentFlavor::Legacy;
  // Copied before the flavour is changed, so the two decks differ in flavour alone and neither has
  // comments. That difference by itself must produce a save that lists both slides.
  deck::DeckSnapshot empty_baseline = switched;
  empty_baseline.commentFlavor = model::CommentFlavor::Modern;
  auto flip = comment_save_from_decks(switched, empty_baseline, d.package);
  ASSERT_TRUE(flip);
  EXPECT_EQ(flip->slides.size(), 2u);
  EXPECT_TRUE(flip->authors.empty());
}

}  // namespace
}  // namespace qp::save
