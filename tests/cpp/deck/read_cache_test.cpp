#include "deck/store/read_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crdt/array.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "crdt/update.h"
#include "crdt/apply_update.h"
#include "crdt/update_decoder.h"
#include "crdt/update_encoder.h"
#include "deck/store/change_reach.h"
#include "deck/deck_fixture.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/deck_state.h"
#include "deck/deck_test_util.h"
#include "deck/store/map_access.h"
#include "deck/front/shape_edit.h"
#include "deck/front/slide_edit.h"
#include "deck/front/text_edit.h"
#include "deck/store/source_shapes.h"

namespace qp::deck {
namespace {

std::shared_ptr<const std::string> text_of(const std::string& s) { return std::make_shared<const std::string>(s); }

// A text kept beside a kept value goes exactly when the value goes: a slide's with the slide
// (a change reaching its records), the deck's frame with the comment check (a change reaching
// the comments); a change of the slide list drops the list but not the slides or their texts.
TEST(DeckReadCache, KeptTextsGoWithWhatTheyWereWrittenFrom) {
  auto deck = test::open_tiny();
  auto other = deck_insert_slide(*deck, EditOrigin::Local, 1, std::nullopt);
  ASSERT_TRUE(other) << other.error().message();
  const std::string first = test::kSlide;
  const std::string second = other->slideId;
  ASSERT_TRUE(deck_shared_snapshot(*deck));
  DeckReadCache& cache = *deck->read_cache;
  ASSERT_TRUE(cache.complete());
  ASSERT_EQ(*cache.listed(), (std::vector<std::string>{first, second}));

  // Only the text of the snapshot kept now is taken.
  const auto stale = std::make_shared<const SlideSnapshot>(*cache.slide(first)->snapshot);
  cache.keep_slide_text(first, stale.get(), text_of("stale"));
  EXPECT_EQ(cache.slide(first)->text, nullptr);
  EXPECT_EQ(cache.listed_texts()[0], nullptr);
  cache.keep_slide_text(first, cache.slide(first)->snapshot.get(), text_of("first"));
  cache.keep_slide_text(second, cache.slide(second)->snapshot.get(), text_of("second"));
  cache.keep_frame_text(std::make_shared<const DeckFrameText>(DeckFrameText{"head", "tail"}));
  EXPECT_EQ(*cache.listed_texts()[0], "first");
  EXPECT_EQ(*cache.listed_texts()[1], "second");

  // A change of the first slide's shape (outside the edits, which keep their proof's reads): its
  // slide and text go, the rest stays.
  {
    auto txn = test::raw(*deck);
    test::set(txn, deck_map_type(deck->doc->find_root(kRootShapes), test::kText, crdt::TypeRef::Map), "x",
              crdt::Any::integer(1));
  }
  EXPECT_EQ(cache.slide(first), nullptr);
  EXPECT_EQ(cache.listed_texts()[0], nullptr);
  EXPECT_EQ(*cache.listed_texts()[1], "second");
  ASSERT_TRUE(cache.frame_text());

  // Read again, the slide is kept without a text.
  ASSERT_TRUE(deck_shared_snapshot(*deck));
  ASSERT_TRUE(cache.slide(first));
  EXPECT_EQ(cache.slide(first)->text, nullptr);
  EXPECT_EQ(cache.listed_texts()[0], nullptr);

  // A comment record: the frame goes, the slides' texts stay.
  {
    auto txn = test::raw(*deck);
    test::set_map(txn, deck->doc->find_root(kRootComments), "comment:1:9");
  }
  EXPECT_EQ(cache.frame_text(), nullptr);
  EXPECT_EQ(*cache.listed_texts()[1], "second");

  // A new slide changes the list: the edit's proof read the list anew, which is kept in its
  // place at once; the kept slides keep their texts and take them onto it.
  cache.keep_frame_text(std::make_shared<const DeckFrameText>(DeckFrameText{"head", "tail"}));
  ASSERT_TRUE(deck_insert_slide(*deck, EditOrigin::Local, 0, std::nullopt));
  ASSERT_TRUE(cache.listed());
  ASSERT_EQ(cache.listed()->size(), 3u);
  EXPECT_TRUE(cache.complete());
  EXPECT_EQ(cache.listed_texts()[0], nullptr);
  // A change of the slide order outside the edits: the list goes.
  {
    auto txn = test::raw(*deck);
    ASSERT_TRUE(crdt::array_insert(txn, deck->doc->find_root(kRootSlideOrder), 0,
                                   {crdt::Input::value(crdt::Any::string("slide:none"))}));
  }
  EXPECT_FALSE(cache.listed());
  EXPECT_TRUE(cache.listed_texts().empty());
  ASSERT_TRUE(cache.slide(second));
  EXPECT_EQ(*cache.slide(second)->text, "second");
  ASSERT_TRUE(deck_shared_snapshot(*deck));
  ASSERT_EQ(cache.listed_texts().size(), 3u);
  EXPECT_EQ(*cache.listed_texts()[2], "second");
  EXPECT_TRUE(cache.frame_text());

  // Anything beyond slides, shapes, stories and comments drops everything.
  {
    auto txn = test::raw(*deck);
    test::set(txn, deck->doc->find_root(kRootMeta), "widthEmu", crdt::Any::number(5));
  }
  EXPECT_EQ(cache.frame_text(), nullptr);
  EXPECT_EQ(cache.slide(second), nullptr);
}

// The stories of the tiny slide's text shape (a) and of the group's first member (b), and that
// member's shape id.
struct TinyIds {
  std::string a, b, member;
};
TinyIds tiny_ids(DeckState& deck) {
  auto slide = deck_shared_slide(deck, test::kSlide);
  EXPECT_TRUE(slide);
  const auto& shapes = (*slide)->shapes;
  const ShapeSnapshot& member = shapes.at(2).children.at(0);
  return {shapes[0].textStories.at(0).id, member.textStories.at(0).id, member.id};
}

// Changes of a story made outside the edits (as a peer's transaction is committed): the cache
// drops what they reached, where an edit keeps its proof's reads in place.
crdt::Branch* story_text(DeckState& d, const std::string& id) {
  return deck_map_type(d.doc->find_root(kRootStories), id, crdt::TypeRef::Text);
}
void raw_insert(DeckState& d, const std::string& story, uint64_t at, std::string_view text) {
  auto txn = test::raw(d);
  ASSERT_TRUE(crdt::text_insert(txn, story_text(d, story), at, text));
}
void raw_bold(DeckState& d, const std::string& story, uint64_t at, uint64_t length) {
  auto txn = test::raw(d);
  const crdt::TextAttributes bold{{"bold", crdt::Any::boolean(true)}};
  ASSERT_TRUE(crdt::text_format(txn, story_text(d, story), at, length, bold));
}
void raw_delete(DeckState& d, const std::string& story, uint64_t at, uint64_t length) {
  auto txn = test::raw(d);
  ASSERT_TRUE(crdt::text_delete(txn, story_text(d, story), at, length));
}
void raw_move(DeckState& d, const std::string& shape) {
  auto txn = test::raw(d);
  test::set(txn, deck_map_type(d.doc->find_root(kRootShapes), shape, crdt::TypeRef::Map), "x", crdt::Any::integer(1));
}

// A slide dropped by changes that reached only its stories is read again from its last read in
// those stories, and reads exactly as a whole read does (failing as it fails); a change reaching
// its shapes or its record leaves nothing of it. Its stories are not taken for kept reads.
TEST(DeckReadCache, SlideChangedOnlyInStoriesReadsAsAWholeRead) {
  enum class Expect { Stale, Gone };
  struct Case {
    const char* name;
    std::function<void(DeckState&, const TinyIds&)> change;
    Expect expect;
    size_t staleStories;
    bool readFails = false;
  };
  const Case cases[] = {
      {"typed", [](DeckState& d, const TinyIds& ids) { raw_insert(d, ids.a, 1, "xyz"); }, Expect::Stale, 1},
      {"two stories, three changes", [](DeckState& d, const TinyIds& ids) {
         raw_insert(d, ids.a, 0, "x");
         raw_bold(d, ids.a, 0, 2);
         raw_delete(d, ids.b, 0, 1);
       }, Expect::Stale, 2},
      {"story then shape", [](DeckState& d, const TinyIds& ids) {
         raw_insert(d, ids.a, 0, "x");
         raw_move(d, test::kText);
       }, Expect::Gone, 0},
      {"story then a group member's shape", [](DeckState& d, const TinyIds& ids) {
         raw_insert(d, ids.a, 0, "x");
         auto txn = test::raw(d);
         test::set(txn, deck_map_type(d.doc->find_root(kRootShapes), ids.member, crdt::TypeRef::Map), "name",
                   crdt::Any::string("renamed"));
       }, Expect::Gone, 0},
      {"story record removed", [](DeckState& d, const TinyIds& ids) {
         raw_insert(d, ids.b, 0, "x");
         auto txn = test::raw(d);
         ASSERT_TRUE(crdt::map_remove(txn, d.doc->find_root(kRootStories), ids.a));
       }, Expect::Stale, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto deck = test::open_tiny();
    const TinyIds ids = tiny_ids(*deck);
    ASSERT_TRUE(deck_shared_snapshot(*deck));
    DeckReadCache& cache = *deck->read_cache;
    c.change(*deck, ids);
    EXPECT_EQ(cache.slide(test::kSlide), nullptr);
    EXPECT_FALSE(cache.reads_story(ids.a));
    const DeckReadCache::StaleSlide* stale = cache.stale(test::kSlide);
    ASSERT_EQ(stale != nullptr, c.expect == Expect::Stale);
    if (stale) {
      EXPECT_EQ(stale->stories.size(), c.staleStories);
    }

    auto whole = deck_read_slide_snapshot(*deck->doc, *qp::deck::deck_source(*deck), test::kSlide);
    auto read = deck_shared_slide(*deck, test::kSlide);
    ASSERT_EQ(!whole, c.readFails);
    ASSERT_EQ(bool(read), bool(whole));
    if (!whole) {
      EXPECT_EQ(read.error().message(), whole.error().message());
      continue;
    }
    EXPECT_EQ(**read, *whole);
    EXPECT_EQ(cache.slide(test::kSlide)->snapshot, *read);
    EXPECT_EQ(cache.stale(test::kSlide), nullptr);
    EXPECT_TRUE(cache.reads_story(ids.a));
  }
}

// An edit of shapes keeps its proof's read of the slide, which reads again only the shape trees
// the edit reached: it reads as a whole read does and shares every other shape with the last read.
TEST(DeckReadCache, ShapeEditKeepsAReadOfTheShapesItReached) {
  struct Case {
    const char* name;
    std::function<bool(DeckState&, const SlideSnapshot&)> edit;
    size_t changedShape;  // the top-level shape edited
  };
  const Case cases[] = {
      {"a shape filled", [](DeckState& d, const SlideSnapshot&) {
         return bool(deck_set_shape_fill(d, EditOrigin::Local, test::kSlide, test::kText, std::string("#ff0000")));
       }, 0},
      {"a group moved, its members with it", [](DeckState& d, const SlideSnapshot& s) {
         return bool(deck_set_shape_rect(d, EditOrigin::Local, test::kSlide, s.shapes.at(2).id, {1, 2, 3, 4}));
       }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto deck = test::open_tiny();
    ASSERT_TRUE(deck_shared_snapshot(*deck));
    const std::shared_ptr<const SlideSnapshot> before = deck->read_cache->slide(test::kSlide)->snapshot;
    ASSERT_TRUE(c.edit(*deck, *before));
    const DeckReadCache::Slide* kept = deck->read_cache->slide(test::kSlide);
    ASSERT_TRUE(kept);
    auto whole = deck_read_slide_snapshot(*deck->doc, *qp::deck::deck_source(*deck), test::kSlide);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*kept->snapshot, *whole);
    EXPECT_FALSE(*kept->snapshot == *before);
    const ShapeList& now = kept->snapshot->shapes;
    ASSERT_EQ(now.size(), before->shapes.size());
    for (size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now.shares(i, before->shapes, i), i != c.changedShape) << i;
  }
}

// A slide read again after a change to one of its stories shares every shape and story off the
// way to that story with its last read, and that last read, still held, reads as before.
TEST(DeckReadCache, SlideReadAgainSharesWhatTheChangeLeft) {
  struct Case {
    const char* name;
    bool member;         // the change types into the group member's story, else the text shape's
    size_t changedShape;  // the top-level shape on the way to that story
  };
  const Case cases[] = {{"text shape", false, 0}, {"group member", true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto deck = test::open_tiny();
    const TinyIds ids = tiny_ids(*deck);
    auto before = deck_shared_slide(*deck, test::kSlide);
    ASSERT_TRUE(before);
    const SlideSnapshot held = **before;
    ASSERT_TRUE(deck_insert_text(*deck, EditOrigin::Local, c.member ? ids.b : ids.a, 0, "typed", {}));
    auto after = deck_shared_slide(*deck, test::kSlide);
    ASSERT_TRUE(after);
    auto whole = deck_read_slide_snapshot(*deck->doc, *qp::deck::deck_source(*deck), test::kSlide);
    ASSERT_TRUE(whole);
    EXPECT_EQ(**after, *whole);
    EXPECT_EQ(**before, held);
    EXPECT_FALSE(**before == **after);

    const ShapeList& was = (*before)->shapes;
    const ShapeList& now = (*after)->shapes;
    ASSERT_EQ(now.size(), was.size());
    for (size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now.shares(i, was, i), i != c.changedShape) << i;
    const ShapeSnapshot& shape_was = was[c.changedShape];
    const ShapeSnapshot& shape_now = now[c.changedShape];
    if (c.member) {
      // The group is copied, its other members and its member's shape record read stay shared.
      ASSERT_GE(shape_now.children.size(), 2u);
      EXPECT_FALSE(shape_now.children.shares(0, shape_was.children, 0));
      for (size_t i = 1; i < shape_now.children.size(); ++i) {
        EXPECT_TRUE(shape_now.children.shares(i, shape_was.children, i));
      }
      EXPECT_FALSE(shape_now.children[0].textStories.shares(0, shape_was.children[0].textStories, 0));
    } else {
      EXPECT_FALSE(shape_now.textStories.shares(0, shape_was.textStories, 0));
      EXPECT_TRUE(shape_now.children.empty());
    }
  }
}

// A keystroke after another, with nothing but the cache holding the slide's kept read, writes the
// typed story into that read itself (a text shape's, and a group member's one level down); the
// read kept since opening, and one a caller still holds, are left as they were and the kept read
// is a new one. Each time the kept read reads as a whole read does, with a new serial and no text
// kept from before.
TEST(DeckReadCache, TypingWritesTheKeptReadInPlaceOnlyWhereNothingElseHoldsIt) {
  for (const bool member : {false, true}) {
    SCOPED_TRACE(member ? "group member" : "text shape");
    auto deck = test::open_tiny();
    const TinyIds ids = tiny_ids(*deck);
    const std::string& story = member ? ids.b : ids.a;
    DeckReadCache& cache = *deck->read_cache;
    auto type = [&](uint32_t at) {
      const uint64_t serial = cache.slide(test::kSlide)->serial;
      ASSERT_TRUE(deck_insert_text(*deck, EditOrigin::Local, story, at, "x", {}));
      const DeckReadCache::Slide* kept = cache.slide(test::kSlide);
      ASSERT_TRUE(kept);
      EXPECT_GT(kept->serial, serial);
      EXPECT_EQ(kept->text, nullptr);
      auto whole = deck_read_slide_snapshot(*deck->doc, *qp::deck::deck_source(*deck), test::kSlide);
      ASSERT_TRUE(whole);
      EXPECT_EQ(*kept->snapshot, *whole);
    };
    const SlideSnapshot opened = *cache.slide(test::kSlide)->snapshot;
    type(0);
    const SlideSnapshot* first = cache.slide(test::kSlide)->snapshot.get();
    if (const auto* opening = cache.opening_read(test::kSlide)) {
      EXPECT_NE(opening->get(), first);
      EXPECT_EQ(**opening, opened);
    }

    cache.keep_slide_text(test::kSlide, first, text_of("written before"));
    type(1);
    EXPECT_EQ(cache.slide(test::kSlide)->snapshot.get(), first);

    const std::shared_ptr<const SlideSnapshot> held = cache.slide(test::kSlide)->snapshot;
    const SlideSnapshot as_held = *held;
    type(2);
    EXPECT_NE(cache.slide(test::kSlide)->snapshot, held);
    EXPECT_EQ(*held, as_held);
    EXPECT_EQ(deck_read_story(*deck, story)->paragraphs[0].runs[0].text, member ? "xxxa" : "xxxab");
  }
}

std::vector<std::string> listed(const RecordIds& ids) { return {ids.begin(), ids.end()}; }

// Record ids stay a set in the order first added, both while few (searched in turn) and past
// that (searched through the index); ids of one kind share their front and often their end.
TEST(RecordIds, KeepEachIdOnceInTheOrderFirstAdded) {
  for (size_t n : {3, 16, 17, 200}) {
    SCOPED_TRACE(n);
    auto id_of = [](size_t i) { return "story:slide:" + std::to_string(i) + ":shape:0:0"; };
    RecordIds ids;
    std::vector<std::string> expected;
    for (size_t i = 0; i < n; ++i) {
      expected.push_back(id_of(i));
      EXPECT_TRUE(ids.insert(expected.back()));
      EXPECT_FALSE(ids.insert(expected[i / 2]));
    }
    ids.insert(expected.rbegin(), expected.rend());
    EXPECT_EQ(listed(ids), expected);
    for (const std::string& id : expected) EXPECT_TRUE(ids.contains(id)) << id;
    for (const std::string& id : {id_of(n), id_of(n + 1), std::string("story:slide:1:shape:0:1"), std::string()}) {
      EXPECT_FALSE(ids.contains(id)) << id;
    }
  }
}

// A transaction's reach names each record it reached once, in the order first reached, however
// its changes alternate between the roots.
TEST(DeckReadCache, ReachNamesEachRecordOnce) {
  auto deck = test::open_tiny();
  const TinyIds ids = tiny_ids(*deck);
  auto txn = test::raw(*deck);
  ASSERT_TRUE(crdt::text_insert(txn, story_text(*deck, ids.a), 0, "x"));
  test::set(txn, deck_map_type(deck->doc->find_root(kRootShapes), ids.member, crdt::TypeRef::Map), "x",
            crdt::Any::integer(1));
  ASSERT_TRUE(crdt::text_insert(txn, story_text(*deck, ids.b), 0, "y"));
  ASSERT_TRUE(crdt::text_insert(txn, story_text(*deck, ids.a), 2, "z"));
  const ChangeReach reach = deck_change_reach(txn, txn.delete_set());
  EXPECT_FALSE(reach.everything || reach.order || reach.comments);
  EXPECT_TRUE(reach.slides.empty());
  EXPECT_EQ(listed(reach.shapes), (std::vector<std::string>{ids.member}));
  EXPECT_EQ(listed(reach.stories), (std::vector<std::string>{ids.a, ids.b}));
}

// The slides reading the reach of the change being staged are kept from its proof to its commit,
// and follow the kept slides when those change in between.
TEST(DeckReadCache, SlidesReadingTheStagedReachFollowTheKeptSlides) {
  auto deck = test::open_tiny();
  const TinyIds ids = tiny_ids(*deck);
  ASSERT_TRUE(deck_shared_snapshot(*deck));
  DeckReadCache& cache = *deck->read_cache;
  ChangeReach reach;
  reach.stories.insert(ids.a);
  cache.note_staged_reach(&reach);
  const std::vector<std::string> slide{test::kSlide};
  EXPECT_EQ(listed(cache.slides_reading(reach)), slide);
  raw_move(*deck, ids.member);  // drops the slide
  EXPECT_EQ(cache.slide(test::kSlide), nullptr);
  EXPECT_TRUE(cache.slides_reading(reach).empty());
  ASSERT_TRUE(deck_shared_slide(*deck, test::kSlide));
  EXPECT_EQ(listed(cache.slides_reading(reach)), slide);
  cache.note_staged_reach(nullptr);
}

// Whether an open transaction changed anything: structs it made count unless collected, and so
// do structs it deleted; a peer's update of collected structs alone changes nothing, also where
// such a struct is the last of its client.
TEST(DeckTxnChangedNothing, CountsMadeAndDeletedStructsButNotCollectedOnes) {
  auto committed_text = [](crdt::Doc& doc, const std::string& text) {
    auto txn = doc.transact();
    crdt::Branch* t = *doc.get_or_create_root("t", crdt::TypeRef::Text);
    EXPECT_TRUE(crdt::text_insert(*txn, t, 0, text).ok());
    txn->commit();
    return t;
  };
  // A peer's update holding a collected struct of client 5 alone.
  crdt::DecodedUpdate collected_update;
  {
    crdt::BlockRef gc;
    gc.kind = crdt::BlockRef::Kind::Gc;
    gc.id = crdt::Id{5, 0};
    gc.length = 3;
    collected_update.clients.push_back(crdt::ClientBlocks{5, {gc}});
  }
  const std::string collected = crdt::encode_update(collected_update);

  struct Case {
    const char* name;
    std::function<void(crdt::Transaction&, crdt::Branch*)> act;
    bool nothing;
  };
  const std::vector<Case> cases = {
      {"nothing done", [](crdt::Transaction&, crdt::Branch*) {}, true},
      {"text put in", [](crdt::Transaction& txn, crdt::Branch* t) { EXPECT_TRUE(crdt::text_insert(txn, t, 2, "x").ok()); },
       false},
      {"text taken out",
       [](crdt::Transaction& txn, crdt::Branch* t) { EXPECT_TRUE(crdt::text_delete(txn, t, 1, 2).ok()); }, false},
      {"text put in and taken out",
       [](crdt::Transaction& txn, crdt::Branch* t) {
         EXPECT_TRUE(crdt::text_insert(txn, t, 2, "x").ok());
         EXPECT_TRUE(crdt::text_delete(txn, t, 2, 1).ok());
       },
       false},
      {"collected structs of a peer",
       [&](crdt::Transaction& txn, crdt::Branch*) {
         EXPECT_TRUE(crdt::apply_update(txn, *crdt::decode_update(collected)).ok());
       },
       true},
      {"text put in, then collected structs of a peer",
       [&](crdt::Transaction& txn, crdt::Branch* t) {
         EXPECT_TRUE(crdt::text_insert(txn, t, 0, "x").ok());
         EXPECT_TRUE(crdt::apply_update(txn, *crdt::decode_update(collected)).ok());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = std::move(crdt::Doc::create(1).value());
    crdt::Branch* t = committed_text(*doc, "abcd");
    auto txn = doc->transact();
    c.act(*txn, t);
    EXPECT_EQ(deck_txn_changed_nothing(*txn), c.nothing);
  }
}

}  // namespace
}  // namespace qp::deck
