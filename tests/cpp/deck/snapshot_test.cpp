/*
 * Checks the deck's snapshot values without opening a document: which differences equality sees,
 * and which paragraph ids resolve to a position when some repeat.
 */
#include "deck/snapshot.h"

#include <gtest/gtest.h>

namespace qp::deck {
namespace {

TEST(Snapshot, EqualityIsMemberByMember) {
  ShapeSnapshot a, b;
  a.id = b.id = "g";
  ShapeSnapshot c1, c2;
  c1.id = "1";
  c2.id = "2";
  a.children = {c1, c2};
  b.children = {c2, c1};
  EXPECT_NE(a, b) << "child order counts";
  b.children = {c1, c2};
  EXPECT_EQ(a, b);
  // The children match again by now, so this one entry alone makes the two differ.
  b.adjustValues.mut()["adj"] = 0.5;
  EXPECT_NE(a, b);

  CommentSnapshot x, y;
  y.created = "";
  EXPECT_NE(x, y) << "absent differs from empty";
  x.created = "";
  EXPECT_EQ(x, y);

  RunSnapshot r1{"a", {}}, r2{"a", {}};
  r2.style.fontSizePt = 12.0;
  EXPECT_NE(r1, r2);
  // 12 is exact in float and double alike, so widening keeps the two equal.
  r1.style.fontSizePt = 12.0f;  // compared as doubles
  EXPECT_EQ(r1, r2);
}

TEST(Snapshot, ParagraphNumbersNameEachIdHeldOnce) {
  // Ids held once are found at their numbers through long probe chains too; an id several
  // paragraphs hold, and one none holds, name none.
  for (const size_t count : {size_t{0}, size_t{1}, size_t{17}, size_t{5000}}) {
    std::vector<ParagraphSnapshot> paragraphs(count);
    for (size_t p = 0; p < count; ++p) paragraphs[p].id = "p" + std::to_string(p);
    // With 17 paragraphs the last becomes a second "p1" and no "p16" is left; the guard keeps both
    // indexes in range for 0 and 1.
    if (count > 2) paragraphs[count - 1].id = paragraphs[1].id;
    const ParagraphNumbers numbers(paragraphs);
    EXPECT_EQ(numbers.size(), count);
    for (size_t p = 0; p < count; ++p) {
      const std::optional<uint32_t> found = numbers.find(paragraphs[p].id);
      // Both holders look up the same id, so neither the first nor the last wins.
      if (count > 2 && (p == 1 || p == count - 1)) {
        EXPECT_FALSE(found) << count << " " << p;
      } else {
        ASSERT_TRUE(found) << count << " " << p;
        EXPECT_EQ(*found, p);
      }
    }
    EXPECT_FALSE(numbers.find("absent"));
    EXPECT_FALSE(numbers.find(""));
  }
}

}  // namespace
}  // namespace qp::deck
