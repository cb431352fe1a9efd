/*
 * Checks the borrow counter that guards a deck, the cell that owns the deck's state, and the
 * lookup of limit names. Borrows are scope objects: each tries to take the flag when made, says
 * through held() whether it succeeded, and gives back only what it took. The cell remembers its
 * owner thread, and release() reports whether it was called from another one.
 */
#include "python/core/deck_cell.h"

#include <gtest/gtest.h>

#include <thread>

#include "python/core/limits_arg.h"

namespace qp::python {
namespace {

TEST(BorrowFlag, SharedBorrowsStackAndBlockExclusive) {
  BorrowFlag flag;
  {
    SharedBorrow a(flag);
    SharedBorrow b(flag);
    EXPECT_TRUE(a.held() && b.held());
    // Shared borrows are counted upwards from 0, while one exclusive borrow is marked as -1.
    EXPECT_EQ(flag.value(), 2);
    ExclusiveBorrow x(flag);
    EXPECT_FALSE(x.held());
    EXPECT_EQ(flag.value(), 2);  // a refused borrow gives nothing back
  }
  EXPECT_EQ(flag.value(), 0);
}

TEST(BorrowFlag, ExclusiveBorrowBlocksEverything) {
  BorrowFlag flag;
  {
    ExclusiveBorrow x(flag);
    ASSERT_TRUE(x.held());
    EXPECT_EQ(flag.value(), -1);
    SharedBorrow s(flag);
    EXPECT_FALSE(s.held());
    ExclusiveBorrow y(flag);
    EXPECT_FALSE(y.held());
    EXPECT_EQ(flag.value(), -1);
  }
  EXPECT_EQ(flag.value(), 0);
  SharedBorrow again(flag);
  EXPECT_TRUE(again.held());
}

TEST(BorrowFlag, BorrowIsGivenBackWhenTheScopeUnwinds) {
  BorrowFlag flag;
  try {
    SharedBorrow s(flag);
    // Leaves the scope by an exception, so only the destructor can give the borrow back.
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(flag.value(), 0);
}

TEST(DeckCell, StartsWithTheDefaultsOfAFreshDeck) {
  DeckCell cell(std::make_unique<PresentationState>());
  EXPECT_TRUE(cell.on_owner_thread());
  EXPECT_EQ(cell.state->author, "python");
  EXPECT_EQ(cell.state->origin, Origin::Local);
  EXPECT_FALSE(cell.state->edited);
  EXPECT_FALSE(cell.state->collaborative);
  EXPECT_EQ(cell.borrow.value(), 0);
}

// Releasing on the owner thread frees quietly; on another thread it is reported, and the state
// is freed all the same.
TEST(DeckCell, ReleaseFreesTheStateOnAnyThread) {
  DeckCell here(std::make_unique<PresentationState>());
  EXPECT_FALSE(here.release());
  EXPECT_EQ(here.state, nullptr);

  DeckCell there(std::make_unique<PresentationState>());
  // Both flags start with the opposite of the expected result, so the test fails if the thread
  // doesn't set them.
  bool foreign = false;
  bool other_thread_is_owner = true;
  std::thread t([&] {
    other_thread_is_owner = there.on_owner_thread();
    foreign = there.release();
  });
  // The join must come before the plain variables are read, as nothing else orders the two
  // threads.
  t.join();
  EXPECT_FALSE(other_thread_is_owner);
  EXPECT_TRUE(foreign);
  EXPECT_EQ(there.state, nullptr);
}

TEST(LimitsArg, MatchesNamesExactly) {
  EXPECT_EQ(parse_limit_index("max_xml_bytes"), 0u);
  EXPECT_EQ(parse_limit_index("max_comments"), 10u);
  EXPECT_EQ(parse_limit_index("MAX_SHAPES"), std::nullopt);
  EXPECT_EQ(parse_limit_index("max_shapes "), std::nullopt);
}

}  // namespace
}  // namespace qp::python
