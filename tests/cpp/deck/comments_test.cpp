// Comment records written at opening and read back into the deck snapshot.
#include <gtest/gtest.h>

#include <cctype>

#include "crdt/map.h"
#include "deck/store/comment_ids.h"
#include "deck/front/comment_records.h"
#include "deck/store/comments_read.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck_fixture.h"
#include "deck/store/source_shapes.h"

namespace qp::deck {
namespace {

// Builds a package comment whose text is "t" plus its id, at a position that lies off the legacy
// grid. The parent is given as the package's own comment id, not as the key of a deck record.
model::Comment comment(std::string id, std::string author, std::string slide, std::optional<std::string> parent = {},
                       std::optional<std::string> status = {}) {
  model::Comment c;
  c.id = std::move(id);
  c.authorId = std::move(author);
  c.slidePartPath = std::move(slide);
  // Reads the id back from the struct, since the parameter was moved from above.
  c.text = "t" + c.id;
  c.xEmu = 5;
  c.yEmu = 6;
  c.parentId = std::move(parent);
  c.status = std::move(status);
  return c;
}

TEST(Comments, WrittenAtOpeningAndListed) {
  model::PptxPackage p = test::tiny_package();
  p.commentAuthors.push_back(model::CommentAuthor{"a1", "Ann", "AN", {}, {}, {}, {}});
  const std::string slide = "/ppt/slides/slide1.xml";
  // A record's key is "comment:", then the comment's place in this list, then its package id. The
  // comment on the missing slide gets no record but still uses up place 1, so the third one is
  // comment:2:c2.
  p.comments = {
      comment("c0", "a1", slide, std::nullopt, "resolved"),
      comment("c1", "a1", "/ppt/slides/missing.xml"),
      comment("c2", "ghost", slide, std::string("c1"), "Resolved"),  // parent on an unknown slide
      comment("c3", "a1", slide, std::string("nobody")),             // parent names no comment
  };
  auto deck = deck_open_from_package(p, "fp", 1).value();
  const crdt::Branch* records = deck->doc->find_root(kRootComments);
  // Four comments go in and three records come out: c1 names a slide the package lacks.
  EXPECT_EQ(crdt::map_size(records), 3u);
  const crdt::Branch* c0 = deck_map_type(records, "comment:0:c0", crdt::TypeRef::Map);
  const crdt::Branch* c2 = deck_map_type(records, "comment:2:c2", crdt::TypeRef::Map);
  const crdt::Branch* c3 = deck_map_type(records, "comment:3:c3", crdt::TypeRef::Map);
  ASSERT_TRUE(c0 && c2 && c3);
  EXPECT_EQ(deck_map_get_string(c0, "author"), "Ann");
  // The status is matched with its case: "resolved" on c0 gives true, while "Resolved" on c2 gives
  // false below.
  EXPECT_EQ(deck_map_get_bool(c0, "resolved"), true);
  // An author id with no author entry does not stop the opening; name and initials are stored as
  // empty text.
  EXPECT_EQ(deck_map_get_string(c2, "author"), "");
  EXPECT_EQ(deck_map_get_string(c2, "initials"), "");
  EXPECT_EQ(deck_map_get_bool(c2, "resolved"), false);
  EXPECT_EQ(deck_map_get_string(c2, "parentId"), "comment:1:c1") << "kept although that comment has no record";
  // The parent of c2 is at least a comment of the package, but c3 names an id that no comment has,
  // so its record stores no parent at all.
  EXPECT_EQ(deck_map_get_string(c3, "parentId"), std::nullopt);
  EXPECT_EQ(deck_map_get_string(deck->doc->find_root(kRootMeta), "commentFlavor"), "legacy");

  auto snap = deck_snapshot(*deck->doc, *qp::deck::deck_source(*deck)).value();
  ASSERT_EQ(snap.comments.size(), 3u);
  EXPECT_EQ(snap.commentFlavor, model::CommentFlavor::Legacy);
  EXPECT_EQ(snap.comments[0].id, "comment:0:c0");
  // A legacy deck reads positions on the grid of eighths of a point its parts store (1587.5 EMU):
  // 5 EMU reads 0; the record keeps what the package held.
  EXPECT_EQ(snap.comments[0].xEmu, 0);
  EXPECT_EQ(deck_map_get_number(c0, "x"), 5.0);
  EXPECT_EQ(snap.comments[1].parentId, std::nullopt) << "a reply whose parent has no record reads as top-level";
}

// A reopened deck mints from the same client and counter as the session that saved it: values
// whose identifier or GUID the deck or its package holds are skipped, GUIDs in either case.
TEST(Comments, NewIdentifiersSkipHeldIdentifiersAndGuids) {
  model::PptxPackage p = test::tiny_package();
  const std::string slide = "/ppt/slides/slide1.xml";
  std::string lower = guid_from_text("comment:1:1");
  // The cast comes first because tolower is undefined for a negative char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  p.comments = {comment(guid_from_text("comment:1:0"), "a1", slide), comment(lower, "a1", slide),
                comment("c9", "a1", slide, std::string("comment:1:3"))};
  auto deck = deck_open_from_package(p, "fp", 1).value();
  {
    // The braces end this transaction before the edits below, since an edit is refused while
    // another transaction is open on the document.
    auto txn = test::raw(*deck);
    test::set_map(txn, deck->doc->find_root(kRootComments), "comment:1:2");
  }
  // Counter values 0 and 1 are passed over because their GUIDs are comment ids in the package, the
  // second in lower case. Value 2 is a key in the records, and 3 is named as the parent of c9. The
  // first free value is 4.
  EXPECT_EQ(deck_new_comment_id(*deck), "comment:1:4");
  // Skipped values are used up as well: four skipped and one taken leave the counter at 5.
  EXPECT_EQ(deck->id_counter.load(), 5u);

  // A slide that is not there is reported before an identifier is taken.
  CommentInput input{"Ann", "A", "text", "1"};
  auto missing = deck_add_comment(*deck, EditOrigin::Local, "slide:9:9", input, 0, 0);
  EXPECT_EQ(test::error_of(missing), "slide \"slide:9:9\" was not found");
  EXPECT_EQ(deck->id_counter.load(), 5u);
  auto added = deck_add_comment(*deck, EditOrigin::Local, test::kSlide, input, 0, 0);
  ASSERT_TRUE(added);
  // The new comment takes value 5, so the refused call above cost no number.
  EXPECT_EQ(added->commentId, "comment:1:5");
  auto reply = deck_reply_to_comment(*deck, EditOrigin::Local, added->commentId, input);
  EXPECT_EQ(test::error_of(reply),
            "invalid comment: legacy comments carry no replies or status; switch the deck to modern comments");
}

TEST(Comments, ThreadRootAndListingErrors) {
  auto deck = test::open_tiny();
  auto* records = deck->doc->find_root(kRootComments);
  {
    // Raw writes lay out a chain in which deep answers reply and reply answers top, plus a record
    // that is its own parent.
    auto txn = test::raw(*deck);
    auto* top = test::set_map(txn, records, "top");
    test::set(txn, top, "slideId", crdt::Any::string(test::kSlide));
    auto* reply = test::set_map(txn, records, "reply");
    test::set(txn, reply, "slideId", crdt::Any::string(test::kSlide));
    test::set(txn, reply, "parentId", crdt::Any::string("top"));
    test::set(txn, reply, "created", crdt::Any::string("2024"));
    auto* deep = test::set_map(txn, records, "deep");
    test::set(txn, deep, "slideId", crdt::Any::string(test::kSlide));
    test::set(txn, deep, "parentId", crdt::Any::string("reply"));
    // Its slide does not exist, which keeps it out of the listing, and its parent is itself, which
    // gives the thread walk a cycle to end on.
    auto* loop = test::set_map(txn, records, "loop");
    test::set(txn, loop, "slideId", crdt::Any::string("no such slide"));
    test::set(txn, loop, "parentId", crdt::Any::string("loop"));
  }
  auto list = deck_comments_list(*deck->doc).value();
  ASSERT_EQ(list.size(), 3u);
  // Neither deep nor top has a date, so they come first in id order; reply, dated "2024", comes
  // last.
  EXPECT_EQ(list[0].id, "deep") << "absent dates first, then by id";
  EXPECT_EQ(list[0].parentId, std::nullopt) << "a reply to a reply reads as top-level";
  EXPECT_EQ(list[2].id, "reply");
  EXPECT_EQ(list[2].parentId, "top");
  // A cycle has no root, so the walk must stop and give nothing instead of going round forever.
  EXPECT_EQ(comments_thread_root(records, deck_map_type(records, "loop", crdt::TypeRef::Map)), std::nullopt);
  {
    auto txn = test::raw(*deck);
    // One entry that is a plain value instead of a map fails the whole listing; it is not skipped.
    test::set(txn, records, "odd", crdt::Any::number(1));
  }
  EXPECT_EQ(test::error_of(deck_comments_list(*deck->doc)), "invalid deck state: comment odd is not a map");
}

}  // namespace
}  // namespace qp::deck
