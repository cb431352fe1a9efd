#include <gtest/gtest.h>

#include <string>

#include "crdt/small_vector.h"

namespace qp::crdt {
namespace {

// Strings long enough to live on the heap, so that a lost or doubled element shows up under the
// sanitizers as well as in the values.
std::string word(int i) { return "element number " + std::to_string(i) + " of the small vector"; }

SmallVector<std::string, 2> filled(int n) {
  SmallVector<std::string, 2> v;
  for (int i = 0; i < n; ++i) v.push_back(word(i));
  return v;
}

void expect_words(const SmallVector<std::string, 2>& v, int n) {
  ASSERT_EQ(v.size(), static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) EXPECT_EQ(v[i], word(i));
}

TEST(SmallVector, KeepsItsElementsInPlaceAndOnTheHeapAlike) {
  // Up to two elements stay in place, more move to the heap; copies, moves and growth keep
  // every element once, in order, and leave a moved-from vector empty and usable.
  for (int n : {0, 1, 2, 3, 9}) {
    SCOPED_TRACE(n);
    SmallVector<std::string, 2> v = filled(n);
    expect_words(v, n);
    SmallVector<std::string, 2> copy = v;
    expect_words(copy, n);
    SmallVector<std::string, 2> moved = std::move(v);
    expect_words(moved, n);
    EXPECT_TRUE(v.empty());
    v.push_back(word(0));
    expect_words(v, 1);
    copy = std::move(moved);
    expect_words(copy, n);
    moved = copy;
    expect_words(moved, n);
    EXPECT_GE(moved.capacity(), moved.size());
    // Erasing each element in turn, first, middle or last, keeps the others in order.
    for (int gone = 0; gone < n; ++gone) {
      SmallVector<std::string, 2> less = filled(n);
      EXPECT_EQ(less.erase(less.begin() + gone), less.begin() + gone);
      ASSERT_EQ(less.size(), static_cast<size_t>(n - 1));
      for (int i = 0, at = 0; i < n; ++i) {
        if (i != gone) {
          EXPECT_EQ(less[static_cast<size_t>(at++)], word(i));
        }
      }
    }
  }
}

TEST(SmallVector, AnElementOfItsOwnCanBeAddedWhileItGrows) {
  SmallVector<std::string, 2> v = filled(2);
  v.push_back(v.front());
  v.emplace_back(v.back());
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[2], word(0));
  EXPECT_EQ(v[3], word(0));
  v.pop_back();
  v.clear();
  EXPECT_TRUE(v.empty());
}

}  // namespace
}  // namespace qp::crdt
