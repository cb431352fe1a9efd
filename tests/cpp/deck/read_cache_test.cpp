#include "deck/read_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "deck/deck_fixture.h"
#include "deck/deck_state.h"
#include "deck/deck_test_util.h"
#include "deck/shape_edit.h"
#include "deck/slide_edit.h"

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

  // An edit of the first slide's shape: its slide and text go, the rest stays.
  ASSERT_TRUE(deck_set_shape_rect(*deck, EditOrigin::Local, first, test::kText, {1, 2, 3, 4}));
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

  // A new slide changes the list: the list goes, the kept slides keep their texts and take them
  // back onto the list read again.
  cache.keep_frame_text(std::make_shared<const DeckFrameText>(DeckFrameText{"head", "tail"}));
  ASSERT_TRUE(deck_insert_slide(*deck, EditOrigin::Local, 0, std::nullopt));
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

}  // namespace
}  // namespace qp::deck
