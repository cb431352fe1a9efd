/*
 * Checks the deck's state object: what it needs to be built, the origin bytes its edits commit
 * under, the clock and grouping of undo steps, the change count and the minting of ids. Most edit
 * tests open the small fixture deck and type at the start of its text box, so later text stands
 * before earlier text. The undo tests drive a fake wall clock that the deck reads through a
 * callback, and no test has to wait. Time, origin and barriers together decide whether an edit
 * joins the last undo step or starts a new one.
 */
#include "deck/store/deck_state.h"

#include <gtest/gtest.h>

#include "crdt/text.h"
#include "crdt/update_encoder.h"
#include "deck/deck_fixture.h"
#include "deck/front/text_edit.h"
#include "deck/store/story.h"
#include "deck/undo/undo_step.h"
#include "deck_test_util.h"

namespace qp::deck {
namespace {

using test::add_roots;
using test::new_doc;

TEST(DeckState, BuildNamesTheFirstMissingRoot) {
  // Where two roots are missing, the message tells which is checked first: slides before meta, and
  // shapes before stories.
  struct Case {
    std::vector<const char*> missing;
    const char* message;
  } cases[] = {
      {{kRootSlideOrder}, "invalid deck state: missing slide order"},
      {{kRootComments}, "invalid deck state: missing comments map"},
      {{kRootSlides, kRootMeta}, "invalid deck state: missing slides map"},
      {{kRootMeta}, "invalid deck state: missing meta map"},
      {{kRootShapes, kRootStories}, "invalid deck state: missing shapes map"},
  };
  for (const auto& c : cases) {
    auto doc = new_doc();
    // Compares as std::string, because comparing two const char pointers would compare addresses
    // and not the names.
    auto is_missing = [&](const char* n) {
      return std::find_if(c.missing.begin(), c.missing.end(), [&](const char* m) { return std::string(m) == n; }) !=
             c.missing.end();
    };
    // The slide order is the one root made as an array; the others are maps.
    if (!is_missing(kRootSlideOrder)) {
      ASSERT_TRUE(doc->get_or_create_root(kRootSlideOrder, crdt::TypeRef::Array));
    }
    for (const char* n : {kRootSlides, kRootShapes, kRootStories, kRootComments, kRootMeta}) {
      if (!is_missing(n)) {
        ASSERT_TRUE(doc->get_or_create_root(n, crdt::TypeRef::Map));
      }
    }
    // A valid package is passed, so the missing root is what the build fails on.
    auto deck = DeckState::build(doc, 1, 0, std::make_shared<const model::PptxPackage>(test::tiny_package()), 0);
    ASSERT_FALSE(deck);
    EXPECT_EQ(deck.error().message(), c.message);
  }
  // Every root there, but no package the deck was opened from.
  auto doc = new_doc();
  add_roots(*doc);
  auto deck = DeckState::build(doc, 1, 0, nullptr, 0);
  ASSERT_FALSE(deck);
  EXPECT_EQ(deck.error().message(), "invalid deck state: missing source package");
}

// The story id is the shape's id between "story:" and a text index, here
// story:slide:0:256:shape:0:0.
const std::string kTypedStory = std::string("story:") + test::kText + ":0";

TEST(DeckState, OriginsAreByteStrings) {
  // The client id is written as eight bytes, highest first. The length is passed because the
  // literal starts with zero bytes, which would otherwise end the string at once.
  EXPECT_EQ(local_origin_bytes(1), std::string("\0\0\0\0\0\0\0\1", 8));
  EXPECT_EQ(local_origin_bytes(0x0102030405060708ULL), "\x01\x02\x03\x04\x05\x06\x07\x08");
  // The other origins are fixed names in which the client id does not appear.
  EXPECT_EQ(edit_origin_bytes(1, EditOrigin::Agent), "pptx:agent");
  EXPECT_EQ(edit_origin_bytes(1, EditOrigin::Remote), "pptx:remote");
  EXPECT_EQ(edit_origin_bytes(1, EditOrigin::System), "pptx:system");
  // An edit commits under its origin's bytes.
  auto deck = test::open_tiny(1);
  std::vector<std::string> origins;
  deck->doc->observe_after_transaction("test:origins", [&](const crdt::TransactionSummary& s) {
    origins.push_back(s.transaction.origin());
  });
  for (EditOrigin origin : {EditOrigin::Local, EditOrigin::Agent, EditOrigin::System}) {
    ASSERT_TRUE(deck_insert_text(*deck, origin, kTypedStory, 0, "o", {}));
  }
  // The observer holds a reference to the local list, which is destroyed before the deck, so it is
  // removed once the edits are done.
  deck->doc->unobserve_after_transaction("test:origins");
  EXPECT_EQ(origins, (std::vector<std::string>{local_origin_bytes(1), "pptx:agent", "pptx:system"}));
}

// Edits write only inside a change of the deck: while another transaction of its document is
// open, an edit is refused and writes nothing.
TEST(DeckState, AnEditWhileAnotherTransactionIsOpenIsRefused) {
  auto deck = test::open_tiny(1);
  // The encoded document serves as a fingerprint: equal bytes afterwards show that the refused
  // edit left no trace.
  const std::string before = crdt::encode_state_as_update(*deck->doc);
  {
    auto other = test::raw(*deck);
    auto typed = deck_insert_text(*deck, EditOrigin::Local, kTypedStory, 0, "x", {});
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error().message(), "invalid deck state: a transaction is already open");
  }
  EXPECT_EQ(crdt::encode_state_as_update(*deck->doc), before);
  EXPECT_EQ(deck->changes(), 0u);
  // The same edit goes through once the braces have ended the other transaction.
  EXPECT_TRUE(deck_insert_text(*deck, EditOrigin::Local, kTypedStory, 0, "x", {}));
}

TEST(UndoClock, NeverRunsBackAndSaturates) {
  uint64_t wall = 10'000'000'000;
  UndoClock clock([&] { return wall; });
  EXPECT_EQ(clock.now(), 1u);  // starts at 1 even with no time passing
  wall += 250;
  EXPECT_EQ(clock.now(), 251u);
  // The clock takes the earlier wall time as its new starting point, which is why the next 100 ms
  // count in full and give 351.
  wall -= 3600000;  // set back an hour: no time passes
  EXPECT_EQ(clock.now(), 251u);
  wall += 100;
  EXPECT_EQ(clock.now(), 351u);
  wall = UINT64_MAX;
  // The wall moves on from 9,996,400,350, so even with the 351 already counted the sum stays below
  // the maximum.
  EXPECT_LT(clock.now(), UINT64_MAX);
  wall = 0;  // back to the epoch, then all the way forward again: saturates
  // This reading is needed: it makes the clock take 0 as its last wall time. Without it the wall
  // would seem not to have moved, and the next step would add nothing.
  clock.now();
  wall = UINT64_MAX;
  EXPECT_EQ(clock.now(), UINT64_MAX);
}

// The small deck opened over a fake wall clock; each edit types at the start of its text box.
struct UndoFixture : ::testing::Test {
  // Large enough that a test can set it back by an hour (3,600,000 ms) without wrapping below
  // zero. It is declared before the deck and so outlives it, as the deck's clock reads it.
  uint64_t wall = 5'000'000;
  std::unique_ptr<DeckState> deck;
  std::string opened_text;

  void SetUp() override {
    auto opened = deck_open_from_package(test::tiny_package(), "fp", 3, {}, [this] { return wall; });
    ASSERT_TRUE(opened) << opened.error().message();
    deck = std::move(*opened);
    opened_text = text();
  }
  // A failed assertion here returns from this helper alone; the calling test is marked as failed
  // but runs on.
  void edit(EditOrigin origin, const char* typed) { ASSERT_TRUE(deck_insert_text(*deck, origin, kTypedStory, 0, typed, {})); }
  std::string text() const {
    auto story = deck_story_text(*deck->doc, kTypedStory);
    // ASSERT_TRUE cannot be used in a function that returns a value, hence the check and the empty
    // fallback.
    EXPECT_TRUE(story);
    return story ? story_range_text(*story, 0, crdt::text_length(*story)) : std::string();
  }
  size_t steps() const { return deck->undo->undo_depth(); }
};

TEST_F(UndoFixture, LocalEditsMergeWithinTheTimeoutAndSplitAtABarrier) {
  edit(EditOrigin::Local, "a");  // within the first 500 ms of the deck
  wall += 200;
  edit(EditOrigin::Local, "b");
  EXPECT_EQ(steps(), 1u);
  deck_add_undo_barrier(*deck);
  edit(EditOrigin::Local, "c");
  EXPECT_EQ(steps(), 2u);
  // The limit itself is outside the window: after 499 ms the edit still joins the step of "c",
  // while the 500 ms further down start a new one.
  wall += 499;
  edit(EditOrigin::Local, "d");
  EXPECT_EQ(steps(), 2u);
  wall += 500;
  edit(EditOrigin::Local, "e");
  EXPECT_EQ(steps(), 3u);
  // Each step gives back what it grouped.
  ASSERT_TRUE(deck_undo_step(*deck, false));
  // The steps hold "ab", "cd" and "e". The first undo takes out "e" and the second takes out "c"
  // and "d" together.
  EXPECT_EQ(text(), "dcba" + opened_text);
  ASSERT_TRUE(deck_undo_step(*deck, false));
  EXPECT_EQ(text(), "ba" + opened_text);
}

TEST_F(UndoFixture, BarrierSplitsInTheDecksFirstMoments) {
  // No time passes in this test, so the barrier alone must cause the split, even while the clock
  // still stands at its starting value.
  edit(EditOrigin::Local, "a");
  deck_add_undo_barrier(*deck);
  edit(EditOrigin::Local, "b");
  EXPECT_EQ(steps(), 2u);
}

TEST_F(UndoFixture, ClockJumps) {
  edit(EditOrigin::Local, "a");
  wall -= 3600000;
  // The clock is not read between these two changes; it sees one fall of 3,599,900 ms, and "b"
  // falls into the window of "a".
  wall += 100;
  edit(EditOrigin::Local, "b");
  EXPECT_EQ(steps(), 1u) << "a clock set back counts as no time passing";
  wall += 3600000;
  edit(EditOrigin::Local, "c");
  EXPECT_EQ(steps(), 2u);
}

TEST_F(UndoFixture, OtherOriginsNeitherJoinNorSplit) {
  edit(EditOrigin::Local, "a");
  wall += 100;
  edit(EditOrigin::Agent, "x");
  wall += 100;
  edit(EditOrigin::Local, "b");
  EXPECT_EQ(steps(), 1u);
  ASSERT_TRUE(deck_undo_step(*deck, false));
  // The text was "bxa" before the opened text. One undo removes both local letters and leaves the
  // agent's "x" between them alone.
  EXPECT_EQ(text(), "x" + opened_text);
}

TEST_F(UndoFixture, ChangeCountMovesOnlyOnAdoptedEdits) {
  // A fixed seed makes the token predictable: the seed as 16 hex digits, a dash, then the change
  // count.
  deck->opening_seed = 0xabc;
  EXPECT_EQ(deck->version_token(), "0000000000000abc-0");
  // A refused edit changes nothing.
  EXPECT_FALSE(deck_insert_text(*deck, EditOrigin::Local, kTypedStory, 999, "x", {}));
  EXPECT_EQ(deck->changes(), 0u);
  // Remote and system edits raise the count just as local ones do.
  edit(EditOrigin::Remote, "a");
  EXPECT_EQ(deck->changes(), 1u);
  ASSERT_TRUE(deck_delete_text(*deck, EditOrigin::System, kTypedStory, 0, 1));
  EXPECT_EQ(deck->changes(), 2u);
  EXPECT_EQ(deck->version_token(), "0000000000000abc-2");
  // The count is written in decimal: 18 stays "18" although the seed before it is in hex.
  EXPECT_EQ(deck_format_version_token(UINT64_MAX, 18), "ffffffffffffffff-18");
}

TEST(DeckState, MintsIdsInOrder) {
  auto doc = new_doc(5);
  add_roots(*doc);
  auto source = std::make_shared<const model::PptxPackage>(test::tiny_package());
  auto deck = DeckState::build(doc, 5, 0, source, 0).value();
  EXPECT_EQ(deck_format_new_id(*deck, "shape"), "shape:5:0");
  EXPECT_EQ(deck_format_new_id(*deck, "shape"), "shape:5:1");
  // All kinds of id draw on one counter, so the first "para" gets 2 and not 0.
  EXPECT_EQ(deck_format_new_id(*deck, "para"), "para:5:2");
  // A build that is given 40 as its counter goes on from there, which keeps new ids apart from
  // those minted earlier under the same client.
  auto again = DeckState::build(doc, 5, 40, source, 0);
  EXPECT_EQ(deck_format_new_id(*again.value(), "slide"), "slide:5:40");
}

}  // namespace
}  // namespace qp::deck
