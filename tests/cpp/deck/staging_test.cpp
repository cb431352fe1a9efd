#include "deck/door/staging.h"

#include <gtest/gtest.h>

#include <new>

#include "deck/door/change.h"
#include "deck/deck_fixture.h"
#include "deck/store/deck_snapshot.h"
#include "deck/front/notes_remove.h"
#include "deck/store/read_cache.h"
#include "deck/front/shape_add.h"
#include "deck/front/slide_edit.h"
#include "deck/front/text_edit.h"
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

}  // namespace
}  // namespace qp::deck
