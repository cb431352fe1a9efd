// The reads the deck gives the libraries above it: each agrees with the snapshot, and follows
// the record when the record changes.
#include "deck/deck_reads.h"

#include <gtest/gtest.h>

#include "deck/lookups.h"
#include "deck/slide_edit.h"
#include "deck_fixture.h"

namespace qp::deck {
namespace {

using crdt::Any;

TEST(DeckReads, SlideNotesFollowTheRecordThenThePackage) {
  auto deck = test::open_tiny();
  auto opened = deck_snapshot(*deck);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(deck_slide_notes(*deck, test::kSlide).value(), opened->slides[0].notes);

  struct Case {
    const char* name;
    Any stored;
    std::optional<std::string> expected_stored;
    std::string expected_notes;
  };
  const Case cases[] = {
      {"text of its own", Any::string("mine"), "mine", "mine"},
      {"empty text", Any::string(""), "", ""},
      {"not a text: the package slide's", Any::number(3), std::nullopt, "source notes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto txn = test::raw(*deck);
      test::set(txn, deck_slide_map(*deck->doc, test::kSlide).value(), "notes", c.stored);
    }
    EXPECT_EQ(deck_slide_stored_notes(*deck, test::kSlide).value(), c.expected_stored);
    EXPECT_EQ(deck_slide_notes(*deck, test::kSlide).value(), c.expected_notes);
    EXPECT_EQ(deck_snapshot(*deck).value().slides[0].notes, c.expected_notes);
  }

  EXPECT_EQ(deck_slide_stored_notes(*deck, "slide:9:9").error().kind, EditError::Kind::SlideNotFound);
  EXPECT_EQ(deck_slide_notes(*deck, "slide:9:9").error().kind, EditError::Kind::SlideNotFound);
}

TEST(DeckReads, ListedSlidesNameTheSourcePartOpeningRecorded) {
  auto deck = test::open_tiny();
  ASSERT_TRUE(deck_insert_slide(*deck, EditOrigin::Local, 1, std::nullopt));
  auto snapshot = deck_snapshot(*deck);
  ASSERT_TRUE(snapshot) << snapshot.error().message();
  auto listed = deck_listed_slide_sources(*deck);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 2u);
  for (size_t i = 0; i < listed->size(); ++i) {
    EXPECT_EQ((*listed)[i].id, snapshot->slides[i].id);
    EXPECT_EQ((*listed)[i].sourcePartPath, snapshot->slides[i].sourcePartPath);
  }
  EXPECT_TRUE((*listed)[0].sourcePartPath.has_value());
  EXPECT_FALSE((*listed)[1].sourcePartPath.has_value());
}

TEST(DeckReads, StoryLengthIsTheLengthOfTheStoryRead) {
  auto deck = test::open_tiny();
  auto snapshot = deck_snapshot(*deck);
  ASSERT_TRUE(snapshot) << snapshot.error().message();
  size_t stories = 0;
  for (const ShapeSnapshot& shape : snapshot->slides[0].shapes) {
    for (const StorySnapshot& story : shape.textStories) {
      SCOPED_TRACE(story.id);
      auto read = deck_read_story(*deck, story.id);
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_EQ(*read, story);
      EXPECT_EQ(deck_story_length(*deck, story.id).value(), story.length);
      ++stories;
    }
  }
  EXPECT_GT(stories, 0u);
  EXPECT_EQ(deck_story_length(*deck, "story:none").error().kind, EditError::Kind::StoryNotFound);
  EXPECT_EQ(deck_read_story(*deck, "story:none").error().kind, EditError::Kind::StoryNotFound);
}

}  // namespace
}  // namespace qp::deck
