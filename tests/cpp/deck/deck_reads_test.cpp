// The reads the deck gives the libraries above it: each agrees with the snapshot, and follows
// the record when the record changes.
#include "deck/store/deck_reads.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "deck/store/lookups.h"
#include "deck/front/slide_edit.h"
#include "deck_fixture.h"

namespace qp::deck {
namespace {

using crdt::Any;

TEST(DeckReads, SlideNotesFollowTheRecordThenThePackage) {
  auto deck = test::open_tiny();
  auto opened = deck_snapshot(*deck);
  ASSERT_TRUE(opened) << opened.error().message();
  // Nothing has been written to the slide's record yet, so this compares both reads on the state
  // opening left.
  EXPECT_EQ(deck_slide_notes(*deck, test::kSlide).value(), opened->slides[0].notes);

  struct Case {
    const char* name;
    Any stored;
    // What the record itself holds as text, with nullopt when it holds none; the field below is
    // what a reader sees after the fallback to the package.
    std::optional<std::string> expected_stored;
    std::string expected_notes;
  };
  // Empty text counts as stored notes, so clearing the notes does not bring "source notes" back. A
  // value of another type counts as no text, and the fallback applies.
  const Case cases[] = {
      {"text of its own", Any::string("mine"), "mine", "mine"},
      {"empty text", Any::string(""), "", ""},
      {"not a text: the package slide's", Any::number(3), std::nullopt, "source notes"},
  };
  // The cases share one deck, and each overwrites the same key, so none depends on what the one
  // before it stored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto txn = test::raw(*deck);
      // Written past the edit calls, so that a value that is no text can be stored too.
      test::set(txn, deck_slide_map(*deck->doc, test::kSlide).value(), "notes", c.stored);
    }
    EXPECT_EQ(deck_slide_stored_notes(*deck, test::kSlide).value(), c.expected_stored);
    EXPECT_EQ(deck_slide_notes(*deck, test::kSlide).value(), c.expected_notes);
    EXPECT_EQ(deck_snapshot(*deck).value().slides[0].notes, c.expected_notes);
  }

  // An unknown slide is an error in both reads, not an empty result that could pass for a slide
  // without notes.
  EXPECT_EQ(deck_slide_stored_notes(*deck, "slide:9:9").error().kind, EditError::Kind::SlideNotFound);
  EXPECT_EQ(deck_slide_notes(*deck, "slide:9:9").error().kind, EditError::Kind::SlideNotFound);
}

TEST(DeckReads, ListedSlidesNameTheSourcePartOpeningRecorded) {
  auto deck = test::open_tiny();
  // Position 1 is behind the package's single slide, so index 0 below is the slide from the
  // package and index 1 the one made here.
  ASSERT_TRUE(deck_insert_slide(*deck, EditOrigin::Local, 1, std::nullopt));
  auto snapshot = deck_snapshot(*deck);
  ASSERT_TRUE(snapshot) << snapshot.error().message();
  auto listed = deck_listed_slide_sources(*deck);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 2u);
  for (size_t i = 0; i < listed->size(); ++i) {
    // Both reads must give the same slides in the same order, as they are compared by position.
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
  // Goes over the slide's top-level shapes; stories of the group's members are not visited here.
  for (const ShapeSnapshot& shape : snapshot->slides[0].shapes) {
    for (const StorySnapshot& story : shape.textStories) {
      SCOPED_TRACE(story.id);
      auto read = deck_read_story(*deck, story.id);
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_EQ(*read, story);
      // The length has a read of its own, which must agree with the length the full story carries.
      EXPECT_EQ(deck_story_length(*deck, story.id).value(), story.length);
      ++stories;
    }
  }
  // Guards against a pass in which the loops above found no story to compare.
  EXPECT_GT(stories, 0u);
  EXPECT_EQ(deck_story_length(*deck, "story:none").error().kind, EditError::Kind::StoryNotFound);
  EXPECT_EQ(deck_read_story(*deck, "story:none").error().kind, EditError::Kind::StoryNotFound);
}

TEST(DeckReads, SlidesNamedOrHoldingAStoryAreReadInDeckOrder) {
  auto deck = test::open_tiny();
  ASSERT_TRUE(deck_insert_slide(*deck, EditOrigin::Local, 1, std::nullopt));
  auto snapshot = deck_snapshot(*deck);
  ASSERT_TRUE(snapshot) << snapshot.error().message();
  ASSERT_EQ(snapshot->slides.size(), 2u);
  const std::string first = snapshot->slides[0].id;
  const std::string second = snapshot->slides[1].id;
  // A story of the group's second member: found only by walking down the group.
  const std::string member_story = snapshot->slides[0].shapes[2].children[1].textStories[0].id;

  struct Case {
    const char* name;
    std::unordered_set<std::string> named;
    std::unordered_set<std::string> stories;
    // When this is nullopt the whole read must fail.
    std::optional<std::vector<size_t>> expected;  // positions in the snapshot
  };
  // The sets have no order of their own, so the result must take its order from the deck: asking
  // for second and first gives positions 0 and 1. In the next case only the second slide is named,
  // and the first joins it because it holds the story. One unknown name or story fails the call,
  // even when the rest could be read.
  const Case cases[] = {
      {"names, in deck order", {second, first}, {}, std::vector<size_t>{0, 1}},
      {"a story below a group brings its slide", {second}, {member_story}, std::vector<size_t>{0, 1}},
      {"nothing asked", {}, {}, std::vector<size_t>{}},
      {"a name that is no slide", {first, "slide:9:9"}, {}, std::nullopt},
      {"a story on no slide", {first}, {"story:none"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = deck_read_slides_named_or_holding(*deck, c.named, c.stories);
    ASSERT_EQ(read.has_value(), c.expected.has_value());
    if (!read) continue;
    ASSERT_EQ(read->size(), c.expected->size());
    // Whole slides are compared, so a slide read on its own must equal the one in the full
    // snapshot.
    for (size_t i = 0; i < read->size(); ++i) EXPECT_EQ((*read)[i], snapshot->slides[(*c.expected)[i]]);
  }

  // A group listing itself is a cycle the walk refuses rather than follows.
  {
    auto txn = test::raw(*deck);
    // Replaces the group's two members with the group itself. This comes last because it leaves
    // the deck damaged for the other reads.
    test::set(txn, deck_shape_map(*deck->doc, test::kGroup).value(), "children", test::strings({test::kGroup}));
  }
  EXPECT_FALSE(deck_read_slides_named_or_holding(*deck, {}, {member_story}));
}

TEST(DeckReads, ShapeSourceNamesTheSlidePartAndTheSourceId) {
  auto deck = test::open_tiny();
  ASSERT_TRUE(deck_insert_slide(*deck, EditOrigin::Local, 1, std::nullopt));
  const std::string added = deck_snapshot(*deck).value().slides[1].id;

  auto source = deck_shape_source(*deck, test::kSlide, test::kText);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->slideSourcePartPath, "/ppt/slides/slide1.xml");
  // The text box was built with id 2 in the fixture; this is that package id, not the shape's
  // place 0 in its deck id.
  EXPECT_EQ(source->sourceId, 2u);
  // A slide made later has no source part.
  source = deck_shape_source(*deck, added, test::kText);
  ASSERT_TRUE(source);
  // The shape asked for still belongs to the first slide, yet the call succeeds: the slide id
  // decides the part path, and the missing path alone is no error.
  EXPECT_EQ(source->slideSourcePartPath, std::nullopt);
  // An unknown slide fails, and so does an unknown shape on a known slide.
  EXPECT_FALSE(deck_shape_source(*deck, "slide:9:9", test::kText));
  EXPECT_FALSE(deck_shape_source(*deck, test::kSlide, "shape:none"));
}

}  // namespace
}  // namespace qp::deck
