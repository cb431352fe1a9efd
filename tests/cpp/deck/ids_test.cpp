#include "deck/ids.h"

#include <gtest/gtest.h>

namespace qp::deck {
namespace {

// Every story id the builders make reads back as the shape and place it was made from.
TEST(StoryIds, ReadBackWhatTheyMake) {
  for (std::string_view shape : {"slide:0:256:shape:1", "slide:2:9:shape:3.1", "shape-7f"}) {
    SCOPED_TRACE(shape);
    const std::string body = shape_story_id(shape);
    ASSERT_TRUE(story_in_shape(body, shape));
    EXPECT_FALSE(story_in_shape(body, shape)->cell);
    EXPECT_EQ(story_shape_id(body), shape);
    for (StoryCell cell : {StoryCell{0, 0}, StoryCell{12, 3}, StoryCell{0, 10}}) {
      const std::string id = table_cell_story_id(shape, cell.row, cell.column);
      ASSERT_TRUE(story_in_shape(id, shape)) << id;
      EXPECT_EQ(story_in_shape(id, shape)->cell, cell) << id;
      EXPECT_EQ(story_shape_id(id), shape) << id;
    }
  }
}

// Ids the builders never make name no story: numbers written otherwise, missing or extra parts,
// another shape whose id starts with this one's.
TEST(StoryIds, ReadNothingElse) {
  const std::string_view shape = "slide:0:1:shape:2";
  for (std::string_view id : {
           "story:slide:0:1:shape:2:table:01:0", "story:slide:0:1:shape:2:table:+1:0",
           "story:slide:0:1:shape:2:table:1",    "story:slide:0:1:shape:2:table:1:2:3",
           "story:slide:0:1:shape:2:table::1",   "story:slide:0:1:shape:2:7",
           "story:slide:0:1:shape:2",            "story:slide:0:1:shape:2.1:0",
           "story:slide:0:1:shape:20:0",         "stories:slide:0:1:shape:2:0",
           "para:slide:0:1:shape:2:0",
       }) {
    EXPECT_FALSE(story_in_shape(id, shape)) << id;
  }
  for (std::string_view id : {"story:", "story:x:table:1:y", "story:x:1", "slide:0:1", "story:x:table:01:0"}) {
    EXPECT_FALSE(story_shape_id(id)) << id;
  }
  // A shape's body story reads as that shape's, not as a cell of a shorter one.
  EXPECT_EQ(story_shape_id("story:slide:0:1:shape:2.1:0"), "slide:0:1:shape:2.1");
}

}  // namespace
}  // namespace qp::deck
