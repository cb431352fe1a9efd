// What one record of the model costs in place. A deck of 150000 shapes holds one ShapeNode, text
// body, paragraph and run per shape, so a large member kept inline in any of them multiplies; the
// large, mostly absent members live in boxes. The bounds leave room for small members.
#include <gtest/gtest.h>

#include "model/outline.h"
#include "model/shape_tree.h"
#include "model/slide_parts.h"
#include "model/text.h"

namespace qp::model {
namespace {

TEST(RecordSizes, ShapeTextParagraphAndRunStaySmall) {
  EXPECT_LE(sizeof(ShapeNode), 352u);
  EXPECT_LE(sizeof(TextBody), 160u);
  EXPECT_LE(sizeof(TextParagraph), 192u);
  EXPECT_LE(sizeof(TextRun), 216u);
  // A deck of thousands of slides holds one Slide each; backgrounds and colour maps are boxed.
  EXPECT_LE(sizeof(Slide), 248u);
  // Every shape with a fill or an outline holds one: their colours and gradients are boxed.
  EXPECT_LE(sizeof(ShapeFill), 64u);
  EXPECT_LE(sizeof(ShapeOutline), 448u);
}

// A boxed member reads, copies and compares as the optional it replaces: copies are deep and
// independent, equality looks at the values, and an absent box equals std::nullopt.
TEST(RecordSizes, BoxedMembersBehaveAsOptionals) {
  RunProperties a;
  EXPECT_FALSE(a.color);
  EXPECT_TRUE(a.color == std::nullopt);
  a.color = ColorValue{};
  a.fontSizePt = 12;
  RunProperties b = a;
  EXPECT_TRUE(b.color && b == a);
  EXPECT_NE(&*b.color, &*a.color);
  b.color.reset();
  EXPECT_FALSE(b == a);
  EXPECT_TRUE(a.color.has_value());
  std::optional<ColorValue> as_optional = a.color;
  EXPECT_TRUE(as_optional.has_value());
  b.color = as_optional;
  EXPECT_TRUE(b == a);
}

}  // namespace
}  // namespace qp::model
