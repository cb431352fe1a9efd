#include "deck/staging.h"

#include <gtest/gtest.h>

#include "deck/deck_fixture.h"
#include "deck/deck_snapshot.h"
#include "deck/notes_remove.h"
#include "deck/shape_add.h"

namespace qp::deck {
namespace {

using test::kSlide;
using test::kText;

// Edits whose single road closes the undo step around itself (slide notes) leave the live
// deck's open step alone when made in a tentative change: taken back, the next edit still joins
// the step that was open; adopted, the change is a step of its own.
TEST(DeckStaging, BarriersInsideAChangeLeaveTheOpenUndoStep) {
  for (bool adopt : {false, true}) {
    auto d = test::open_tiny();
    ASSERT_TRUE(deck_set_shape_rect(*d, EditOrigin::Local, kSlide, kText, {1, 1, 5, 5}));
    {
      auto staging = DeckStaging::begin(*d, HistoryMode::Separate);
      ASSERT_TRUE(staging);
      ASSERT_TRUE(deck_set_slide_notes(*d, EditOrigin::Local, kSlide, "staged"));
      if (adopt) staging->adopt();
    }
    ASSERT_TRUE(deck_set_shape_rect(*d, EditOrigin::Local, kSlide, kText, {2, 2, 5, 5}));
    EXPECT_EQ(d->undo->undo_depth(), adopt ? 3u : 1u) << adopt;
    ASSERT_TRUE(d->undo->undo().ok());
    const auto snap = deck_snapshot(*d->doc, *d->source_package);
    ASSERT_TRUE(snap);
    // Taken back: both rectangles were one step. Adopted: only the second goes.
    EXPECT_EQ(snap->slides[0].shapes[0].x, adopt ? 1 : 0) << adopt;
    EXPECT_EQ(snap->slides[0].notes, adopt ? "staged" : "source notes") << adopt;
  }
}

}  // namespace
}  // namespace qp::deck
