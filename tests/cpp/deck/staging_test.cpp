#include "deck/door/staging.h"

#include <gtest/gtest.h>

#include <new>

#include "crdt/apply_update.h"
#include "crdt/struct_store.h"
#include "crdt/text.h"
#include "crdt/update_decoder.h"
#include "crdt/update_encoder.h"
#include "deck/door/change.h"
#include "deck/deck_fixture.h"
#include "deck/store/deck_snapshot.h"
#include "deck/front/notes_remove.h"
#include "deck/store/read_cache.h"
#include "deck/front/shape_add.h"
#include "deck/front/slide_edit.h"
#include "deck/front/text_edit.h"
#include "deck/store/slide_reads.h"
#include "deck/store/source_shapes.h"

namespace qp::deck {
namespace {

using test::kSlide;
using test::kText;

using test::batch_spec;

// Edits whose single road closes the undo step around itself (slide notes) leave the live
// deck's open step alone when made in a tentative change: taken back, the next edit still joins
// the step that was open; adopted, the change is a step of its own.
TEST(DeckStaging, BarriersInsideAChangeLeaveTheOpenUndoStep) {
  for (bool adopt : {false, true}) {
    auto d = test::open_tiny();
    ASSERT_TRUE(deck_set_shape_rect(*d, EditOrigin::Local, kSlide, kText, {1, 1, 5, 5}));
    {
      auto change = DeckChange::open(*d, batch_spec());
      ASSERT_TRUE(change);
      ASSERT_TRUE(deck_set_slide_notes(*d, EditOrigin::Local, kSlide, "staged"));
      if (adopt) {
        ASSERT_TRUE(change->prove());
        change->adopt();
      }
    }
    ASSERT_TRUE(deck_set_shape_rect(*d, EditOrigin::Local, kSlide, kText, {2, 2, 5, 5}));
    EXPECT_EQ(d->undo->undo_depth(), adopt ? 3u : 1u) << adopt;
    ASSERT_TRUE(d->undo->undo().ok());
    const auto snap = deck_snapshot(*d->doc, *qp::deck::deck_source(*d));
    ASSERT_TRUE(snap);
    // Taken back: both rectangles were one step. Adopted: only the second goes.
    EXPECT_EQ(snap->slides[0].shapes[0].x, adopt ? 1 : 0) << adopt;
    EXPECT_EQ(snap->slides[0].notes, adopt ? "staged" : "source notes") << adopt;
  }
}

// An allocation that fails in an observer of the commit (the deck's own, which keeps its reads
// and version, runs after this one) leaves the change in the document: it is adopted whole, with
// no failure escaping, the version moved and the deck reading the change, not its kept reads.
TEST(DeckStaging, AnAllocationFailingInTheCommitAdoptsTheChangeWhole) {
  auto d = test::open_tiny();
  auto before = deck_shared_snapshot(*d);
  ASSERT_TRUE(before) << before.error().message();
  const std::string story = (*before->slides)[0]->shapes[0].textStories[0].id;
  const std::string text = (*before->slides)[0]->shapes[0].textStories[0].paragraphs[0].runs[0].text;
  const uint64_t changes = d->changes();
  bool failed = false;
  // "!" sorts before the deck's and the undo manager's observer keys, so neither runs.
  d->doc->observe_after_transaction("!", [&](const crdt::TransactionSummary&) {
    if (failed) return;
    failed = true;
    throw std::bad_alloc();
  });
  {
    auto change = DeckChange::open(*d, batch_spec());
    ASSERT_TRUE(change);
    ASSERT_TRUE(deck_insert_text(*d, EditOrigin::Local, story, 0, "A", {}));
    ASSERT_TRUE(change->prove());
    EXPECT_NO_THROW(change->adopt());
  }
  d->doc->unobserve_after_transaction("!");
  EXPECT_TRUE(failed);
  EXPECT_GT(d->changes(), changes);
  auto after = deck_shared_snapshot(*d);
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ((*after->slides)[0]->shapes[0].textStories[0].paragraphs[0].runs[0].text, "A" + text);
  // The deck goes on: another edit lands beside it.
  ASSERT_TRUE(deck_insert_text(*d, EditOrigin::Local, story, 0, "B", {}));
  auto again = deck_shared_snapshot(*d);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again->slides)[0]->shapes[0].textStories[0].paragraphs[0].runs[0].text, "BA" + text);
}

// What a change reached is worked out once and handed to the commit, but only while the change
// stands as it was then: a change that goes on after its slides were read reaches further, and
// the deck's kept reads of what it reached later go too. Each row: whether the change goes on
// after the read, and how.
TEST(DeckStaging, ReachWorkedOutBeforeTheChangeWentOnIsNotHandedOn) {
  struct Case {
    const char* name;
    bool notes_after_read;   // the second slide's notes change after the first slide is read
    bool text_after_read;    // more text goes into the first slide after it is read
  };
  const Case cases[] = {{"nothing after the read", false, false},
                        {"notes of another slide after the read", true, false},
                        {"more text after the read", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = test::open_tiny();
    auto added = deck_insert_slide(*d, EditOrigin::Local, 1, std::nullopt);
    ASSERT_TRUE(added) << added.error().message();
    auto before = deck_shared_snapshot(*d);
    ASSERT_TRUE(before) << before.error().message();
    ASSERT_EQ(before->slides->size(), 2u);
    const std::string second = (*before->slides)[1]->id;
    const std::string story = (*before->slides)[0]->shapes[0].textStories[0].id;
    {
      auto change = DeckChange::open(*d, batch_spec());
      ASSERT_TRUE(change);
      DeckStaging* staging = &change->staging();
      ASSERT_TRUE(deck_insert_text(*d, EditOrigin::Local, story, 0, "A", {}));
      std::vector<SlideSnapshot> unused(1);
      std::vector<uint8_t> changed;
      ASSERT_TRUE(staging->read_slides({test::kSlide}, unused, false, changed));
      if (c.notes_after_read) {
        ASSERT_TRUE(deck_set_slide_notes(*d, EditOrigin::Local, second, "later"));
      }
      if (c.text_after_read) {
        ASSERT_TRUE(deck_insert_text(*d, EditOrigin::Local, story, 0, "B", {}));
      }
      // Adopted as a batch is, with no reads kept: what the change reached after the read is
      // worked out again for the commit.
      change->adopt();
    }
    // The deck reads as a fresh reading of its document does.
    auto after = deck_shared_snapshot(*d);
    ASSERT_TRUE(after) << after.error().message();
    auto fresh = deck_snapshot(*d->doc, *qp::deck::deck_source(*d));
    ASSERT_TRUE(fresh) << fresh.error().message();
    ASSERT_EQ(after->slides->size(), fresh->slides.size());
    for (size_t i = 0; i < fresh->slides.size(); ++i) EXPECT_EQ(*(*after->slides)[i], fresh->slides[i]) << i;
    EXPECT_EQ(fresh->slides[1].notes, c.notes_after_read ? "later" : (*before->slides)[1]->notes);
  }
}

// A change's stamp over a document of many clients: its clocks are every client's end clock,
// and each kind of change moves the sum it raises and no other (a split alone, a deletion of a
// whole item alone, an insertion); taking the change back brings the clocks and deletions back.
TEST(ChangeStamp, EachKindOfChangeMovesItsOwnSumOverManyClients) {
  auto doc = std::move(crdt::Doc::create(1).value());
  {
    auto txn = doc->transact();
    ASSERT_TRUE(crdt::text_insert(*txn, doc->get_or_create_root("t", crdt::TypeRef::Text).value(), 0, "base"));
  }
  auto take_state = [](crdt::Doc& from, crdt::Doc& into) {
    auto txn = into.transact("remote");
    return crdt::apply_update(*txn, std::move(crdt::decode_update(crdt::encode_state_as_update(from)).value())).ok();
  };
  for (uint64_t client = 2; client <= 41; ++client) {
    auto peer = std::move(crdt::Doc::create(client).value());
    ASSERT_TRUE(take_state(*doc, *peer));
    {
      auto typed = peer->transact();
      ASSERT_TRUE(crdt::text_insert(*typed, peer->get_or_create_root("t", crdt::TypeRef::Text).value(), 0, "ab"));
    }
    ASSERT_TRUE(take_state(*peer, *doc));
  }
  ASSERT_EQ(crdt::store_check_invariants(doc->store()), "");
  struct Case {
    const char* name;
    int64_t clocks, splits, ranges, deleted;
  };
  const Case cases[] = {
      {"a split alone", 0, 1, 0, 0}, {"a whole item deleted", 0, 0, 1, 2}, {"three characters inserted", 3, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto txn = doc->transact();
    const ChangeStamp before = change_stamp(*txn);
    uint64_t clocks = 0;
    for (const auto& [client, structs] : doc->store().clients) clocks += structs.end_clock();
    EXPECT_EQ(before.clocks, clocks);
    crdt::TxnCheckpoint point = crdt::txn_checkpoint(*txn);
    crdt::Branch* text = doc->find_root("t");
    // The last peer typed "ab" at the start, as one item of its own.
    const crdt::Item* first = text->start;
    ASSERT_EQ(first->length, 2u);
    if (c.splits) {
      ASSERT_NE(crdt::store_get_clean_start(*txn, crdt::Id{first->id.client, first->id.clock + 1}), nullptr);
    } else if (c.ranges) {
      ASSERT_TRUE(crdt::text_delete(*txn, text, 0, 2));
    } else {
      ASSERT_TRUE(crdt::text_insert(*txn, text, 4, "xyz"));  // between two peers' items
    }
    const ChangeStamp after = change_stamp(*txn);
    EXPECT_EQ(static_cast<int64_t>(after.clocks - before.clocks), c.clocks);
    EXPECT_EQ(static_cast<int64_t>(after.splits - before.splits), c.splits);
    EXPECT_EQ(static_cast<int64_t>(after.ranges - before.ranges), c.ranges);
    EXPECT_EQ(static_cast<int64_t>(after.deleted - before.deleted), c.deleted);
    // Taken back, the content and deletions are as before (a split piece stays split, and queued).
    crdt::txn_roll_back(*txn, point);
    const ChangeStamp back = change_stamp(*txn);
    EXPECT_EQ(back.clocks, before.clocks);
    EXPECT_EQ(back.ranges, before.ranges);
    EXPECT_EQ(back.deleted, before.deleted);
    txn->commit();
    EXPECT_EQ(crdt::store_check_invariants(doc->store()), "");
  }
}

// A slide whose reached stories were all typed is read, for a proof that is told of the typing,
// as its stories' replacements beside the kept snapshot: made whole, that read is the one the
// general road makes (the kept snapshot with the stories brought up to date in a copy) and a
// fresh read of the slide, and both roads tell alike whether the slide reads otherwise. Each row
// is the change's typing, in the text shape's story and, where `others` is set, in that many more
// stories of the slide (a slide of eight more text boxes for more than a few, as a batch that
// replaces in every box types).
TEST(DeckStaging, TypedSlidesReadAsReplacementsReadAsTheGeneralRoadDoes) {
  struct Case {
    const char* name;
    uint32_t start, end;
    const char* text;  // null: the first character again
    size_t others;     // more stories of the slide typed in as well
    bool changed;
  };
  const Case cases[] = {{"a word replaced by a shorter one", 0, 2, "Z", 0, true},
                        {"a character replaced by another", 0, 1, "Q", 0, true},
                        {"a character replaced by itself", 0, 1, nullptr, 0, false},
                        {"a keystroke", 1, 1, "k", 0, true},
                        {"a deletion", 0, 1, "", 0, true},
                        {"two stories replaced", 0, 1, "Q", 1, true},
                        {"ten stories replaced", 0, 1, "Q", 9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DeckState> d;
    if (c.others <= 1) {
      d = test::open_tiny();
    } else {
      model::PptxPackage p = test::tiny_package();
      for (uint32_t k = 0; k < 8; ++k) {
        p.slides[0].shapes.push_back(test::text_shape(20 + k, "Box " + std::to_string(k), 0, 10, "cd"));
      }
      auto opened = deck_open_from_package(std::move(p), "fp", 1);
      ASSERT_TRUE(opened) << opened.error().message();
      d = std::move(*opened);
    }
    auto before = deck_shared_snapshot(*d);
    ASSERT_TRUE(before) << before.error().message();
    const SlideSnapshot& slide = *(*before->slides)[0];
    std::vector<std::string> stories{slide.shapes[0].textStories[0].id};
    if (c.others > 0) {
      // Other stories of the slide that hold a character (in a group, the deepest ones first).
      snapshot_shapes_for_each(slide.shapes, [&](const ShapeSnapshot& shape) {
        for (const StorySnapshot& story : shape.textStories) {
          if (story.id != stories[0] && story.length > 1) stories.push_back(story.id);
        }
      });
      ASSERT_GE(stories.size(), c.others + 1);
      stories.resize(c.others + 1);
    }
    auto change = DeckChange::open(*d, batch_spec());
    ASSERT_TRUE(change);
    for (const std::string& story : stories) {
      const std::string first = slide.shapes[0].textStories[0].paragraphs[0].runs[0].text.str().substr(0, 1);
      const std::string text = c.text ? c.text : first;
      ASSERT_TRUE(deck_replace_text(*d, EditOrigin::Local, story, c.start, c.end, text, {}));
    }
    DeckStaging& staging = change->staging();
    std::vector<SlideSnapshot> prepared{slide};
    std::vector<uint8_t> changed;
    DeckStaging::TypedReads typed;
    auto replaced = staging.read_slides({kSlide}, prepared, true, changed, &typed);
    ASSERT_TRUE(replaced) << replaced.error().message();
    std::vector<SlideSnapshot> unused{slide};
    std::vector<uint8_t> changed_general;
    auto general = staging.read_slides({kSlide}, unused, false, changed_general);
    ASSERT_TRUE(general) << general.error().message();
    auto fresh = deck_read_slide_entry(*d, kSlide);
    ASSERT_TRUE(fresh) << fresh.error().message();
    ASSERT_EQ(replaced->size(), 1u);
    ASSERT_EQ(general->size(), 1u);
    DeckReadCache::Slide read = std::move((*replaced)[0].second);
    EXPECT_EQ(read.replaced.size(), stories.size());
    EXPECT_EQ(read.snapshot.get(), d->read_cache->slide(kSlide)->snapshot.get());
    ASSERT_EQ(typed.slides.size(), 1u);
    EXPECT_TRUE(typed.slides[0]);
    deck_make_read(read);
    EXPECT_EQ(*read.snapshot, *(*general)[0].second.snapshot);
    EXPECT_EQ(*read.snapshot, *fresh->snapshot);
    EXPECT_EQ(changed, changed_general);
    EXPECT_EQ(changed, std::vector<uint8_t>{c.changed});
    // The kept read is as it was: the replacements went into a copy.
    EXPECT_EQ(*d->read_cache->slide(kSlide)->snapshot, slide);
  }
}

}  // namespace
}  // namespace qp::deck
