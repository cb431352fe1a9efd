#include "deck/store/deck_state.h"

#include <gtest/gtest.h>

#include "deck_test_util.h"

namespace qp::deck {
namespace {

using test::add_roots;
using test::new_doc;

TEST(DeckState, BuildNamesTheFirstMissingRoot) {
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
    auto is_missing = [&](const char* n) {
      return std::find_if(c.missing.begin(), c.missing.end(), [&](const char* m) { return std::string(m) == n; }) !=
             c.missing.end();
    };
    if (!is_missing(kRootSlideOrder)) {
      ASSERT_TRUE(doc->get_or_create_root(kRootSlideOrder, crdt::TypeRef::Array));
    }
    for (const char* n : {kRootSlides, kRootShapes, kRootStories, kRootComments, kRootMeta}) {
      if (!is_missing(n)) {
        ASSERT_TRUE(doc->get_or_create_root(n, crdt::TypeRef::Map));
      }
    }
    auto deck = DeckState::build(doc, 1, 0, nullptr, 0);
    ASSERT_FALSE(deck);
    EXPECT_EQ(deck.error().message(), c.message);
  }
}

TEST(DeckState, OriginsAreByteStrings) {
  EXPECT_EQ(local_origin_bytes(1), std::string("\0\0\0\0\0\0\0\1", 8));
  EXPECT_EQ(local_origin_bytes(0x0102030405060708ULL), "\x01\x02\x03\x04\x05\x06\x07\x08");
  EXPECT_EQ(edit_origin_bytes(1, EditOrigin::Agent), "pptx:agent");
  EXPECT_EQ(edit_origin_bytes(1, EditOrigin::Remote), "pptx:remote");
  EXPECT_EQ(edit_origin_bytes(1, EditOrigin::System), "pptx:system");
  auto doc = new_doc(1);
  add_roots(*doc);
  auto deck = DeckState::build(doc, 1, 0, nullptr, 0).value();
  auto txn = deck_begin_txn_with_origin(*deck, EditOrigin::Local);
  ASSERT_TRUE(txn);
  EXPECT_EQ(txn->origin(), std::string("\0\0\0\0\0\0\0\1", 8));
}

TEST(UndoClock, NeverRunsBackAndSaturates) {
  uint64_t wall = 10'000'000'000;
  UndoClock clock([&] { return wall; });
  EXPECT_EQ(clock.now(), 1u);  // starts at 1 even with no time passing
  wall += 250;
  EXPECT_EQ(clock.now(), 251u);
  wall -= 3600000;  // set back an hour: no time passes
  EXPECT_EQ(clock.now(), 251u);
  wall += 100;
  EXPECT_EQ(clock.now(), 351u);
  wall = UINT64_MAX;
  EXPECT_LT(clock.now(), UINT64_MAX);
  wall = 0;  // back to the epoch, then all the way forward again: saturates
  clock.now();
  wall = UINT64_MAX;
  EXPECT_EQ(clock.now(), UINT64_MAX);
}

// A deck over a fake wall clock, with one local edit helper that sets a meta member.
struct UndoFixture : ::testing::Test {
  uint64_t wall = 5'000'000;
  std::unique_ptr<DeckState> deck;

  void SetUp() override {
    auto doc = new_doc(3);
    add_roots(*doc);
    deck = std::move(DeckState::build(doc, 3, 0, nullptr, 0, [this] { return wall; }).value());
  }
  void edit(EditOrigin origin, const std::string& key, double value) {
    auto txn = deck_begin_txn_with_origin(*deck, origin);
    ASSERT_TRUE(txn);
    test::set(*txn, deck->doc->find_root(kRootMeta), key, crdt::Any::number(value));
  }
  size_t steps() const { return deck->undo->undo_depth(); }
};

TEST_F(UndoFixture, LocalEditsMergeWithinTheTimeoutAndSplitAtABarrier) {
  edit(EditOrigin::Local, "a", 1);  // within the first 500 ms of the deck
  wall += 200;
  edit(EditOrigin::Local, "b", 2);
  EXPECT_EQ(steps(), 1u);
  deck_add_undo_barrier(*deck);
  edit(EditOrigin::Local, "c", 3);
  EXPECT_EQ(steps(), 2u);
  wall += 499;
  edit(EditOrigin::Local, "d", 4);
  EXPECT_EQ(steps(), 2u);
  wall += 500;
  edit(EditOrigin::Local, "e", 5);
  EXPECT_EQ(steps(), 3u);
}

TEST_F(UndoFixture, BarrierSplitsInTheDecksFirstMoments) {
  edit(EditOrigin::Local, "a", 1);
  deck_add_undo_barrier(*deck);
  edit(EditOrigin::Local, "b", 2);
  EXPECT_EQ(steps(), 2u);
}

TEST_F(UndoFixture, ClockJumps) {
  edit(EditOrigin::Local, "a", 1);
  wall -= 3600000;
  wall += 100;
  edit(EditOrigin::Local, "b", 2);
  EXPECT_EQ(steps(), 1u) << "a clock set back counts as no time passing";
  wall += 3600000;
  edit(EditOrigin::Local, "c", 3);
  EXPECT_EQ(steps(), 2u);
}

TEST_F(UndoFixture, OtherOriginsNeitherJoinNorSplit) {
  edit(EditOrigin::Local, "a", 1);
  wall += 100;
  edit(EditOrigin::Agent, "x", 9);
  wall += 100;
  edit(EditOrigin::Local, "b", 2);
  EXPECT_EQ(steps(), 1u);
  ASSERT_TRUE(deck->undo->undo().value());
  auto* meta = deck->doc->find_root(kRootMeta);
  EXPECT_FALSE(crdt::map_has(meta, "a"));
  EXPECT_FALSE(crdt::map_has(meta, "b"));
  EXPECT_TRUE(crdt::map_has(meta, "x"));
}

TEST_F(UndoFixture, ChangeCountMovesOnlyOnCommittedChanges) {
  EXPECT_EQ(deck->version_token(), "0000000000000000-0");
  { auto txn = deck_begin_txn_with_origin(*deck, EditOrigin::Local); }
  EXPECT_EQ(deck->changes(), 0u);
  edit(EditOrigin::Remote, "a", 1);
  EXPECT_EQ(deck->changes(), 1u);
  {
    auto txn = deck_begin_txn_with_origin(*deck, EditOrigin::System);
    crdt::map_remove(*txn, deck->doc->find_root(kRootMeta), "a");
  }
  EXPECT_EQ(deck->changes(), 2u);
  deck->opening_seed = 0xabc;
  EXPECT_EQ(deck->version_token(), "0000000000000abc-2");
  EXPECT_EQ(deck_format_version_token(UINT64_MAX, 18), "ffffffffffffffff-18");
}

TEST(DeckState, MintsIdsInOrder) {
  auto doc = new_doc(5);
  add_roots(*doc);
  auto deck = DeckState::build(doc, 5, 0, nullptr, 0).value();
  EXPECT_EQ(deck_format_new_id(*deck, "shape"), "shape:5:0");
  EXPECT_EQ(deck_format_new_id(*deck, "shape"), "shape:5:1");
  EXPECT_EQ(deck_format_new_id(*deck, "para"), "para:5:2");
  auto again = DeckState::build(doc, 5, 40, nullptr, 0);
  EXPECT_EQ(deck_format_new_id(*again.value(), "slide"), "slide:5:40");
}

}  // namespace
}  // namespace qp::deck
