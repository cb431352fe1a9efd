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
  r1.style.fontSizePt = 12.0f;  // compared as doubles
  EXPECT_EQ(r1, r2);
}

}  // namespace
}  // namespace qp::deck
