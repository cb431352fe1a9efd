/*
 * Holds direct_text_check to one verdict per edit kind and offset range, over a deck where a
 * surrogate pair and a slide-number field sit at known UTF-16 offsets. The fixture opens that deck
 * anew for each test, and its helper folds a result into "ok" or the refusal's message, so one
 * table covers both outcomes. The later tests look at the error kinds and at a text box added
 * after opening. The checked edits themselves are not applied.
 */
#include "requests/direct_text_check.h"

#include <gtest/gtest.h>

#include <string>

#include "deck/shape_add.h"
#include "deck/deck_fixture.h"

namespace qp::requests {
namespace {

using deck::EditError;

// The tiny deck's text shape with "a" U+1D11E "b" (units 0..4, the pair at 1 and 2) and then
// "Slide " + slide-number field "12" + " of" (units 5..16, the field at [11, 13)).
struct DirectCheck : ::testing::Test {
  std::unique_ptr<deck::DeckState> deck = deck::test::open_tiny_with_field({deck::test::run("a\U0001D11Eb")});
  const std::string story = "story:slide:0:256:shape:0:0";

  // A reworded refusal fails the table too, since the whole message is handed back.
  std::string check(DirectTextEdit edit, uint32_t start, uint32_t end) {
    auto r = direct_text_check(*deck, story, edit, start, end);
    return r ? "ok" : r.error().message();
  }
};

// Both ends of a range count: deleting 0..2 ends between units 1 and 2 of the pair, 2..4 starts
// there, and 1..3 takes the pair whole. Insertion is open at the field's edges (11 and 13) but not
// at 12, where formatting is refused even for the empty range 12..12.
TEST_F(DirectCheck, RefusesWhatBatchesRefuse) {
  const std::string pair = "range offsets must not split a surrogate pair";
  const std::string inside = "text cannot be inserted inside a field";
  const std::string part = "formatting part of a field would unbind it";
  struct Case {
    DirectTextEdit edit;
    uint32_t start, end;
    std::string want;
  } cases[] = {
      {DirectTextEdit::Insert, 2, 2, pair},
      {DirectTextEdit::Insert, 1, 1, "ok"},
      {DirectTextEdit::Insert, 3, 3, "ok"},
      {DirectTextEdit::ParagraphBreak, 2, 2, pair},
      {DirectTextEdit::Delete, 0, 2, pair},
      {DirectTextEdit::Delete, 2, 4, pair},
      {DirectTextEdit::Delete, 1, 3, "ok"},
      {DirectTextEdit::Format, 2, 16, pair},
      {DirectTextEdit::Insert, 12, 12, inside},
      {DirectTextEdit::ParagraphBreak, 12, 12, inside},
      {DirectTextEdit::Insert, 11, 11, "ok"},
      {DirectTextEdit::Insert, 13, 13, "ok"},
      {DirectTextEdit::Delete, 12, 13, "deleting part of a field would unbind it"},
      {DirectTextEdit::Delete, 9, 12, "deleting part of a field would unbind it"},
      {DirectTextEdit::Delete, 11, 13, "ok"},
      {DirectTextEdit::Format, 12, 16, part},
      {DirectTextEdit::Format, 5, 12, part},
      {DirectTextEdit::Format, 12, 12, part},
      {DirectTextEdit::Format, 11, 13, "ok"},
      {DirectTextEdit::Format, 0, 17, "ok"},
      // Out of range and unknown stories are left to the edit itself.
      {DirectTextEdit::Insert, 99, 99, "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(c.edit, c.start, c.end), c.want) << c.start << ".." << c.end;
  }
  EXPECT_TRUE(direct_text_check(*deck, "story:nope", DirectTextEdit::Insert, 0, 0));
}

TEST_F(DirectCheck, RefusalsCarryTheirErrorKinds) {
  EXPECT_EQ(direct_text_check(*deck, story, DirectTextEdit::Insert, 2, 2).error().kind,
            EditError::Kind::SplitsSurrogatePair);
  EXPECT_EQ(direct_text_check(*deck, story, DirectTextEdit::Insert, 12, 12).error().kind, EditError::Kind::FieldText);
}

TEST_F(DirectCheck, StoriesOfNewShapesHaveNoFieldsButPairsStillCount) {
  auto box = deck::deck_add_text_box(*deck, deck::EditOrigin::Local, "slide:0:256", {0, 0, 10, 10}, "TextBox",
                                     "x\U0001D11E", {});
  ASSERT_TRUE(box);
  // The new box holds "x" at unit 0 and the pair at 1 and 2, so offset 2 splits the pair and
  // offset 1 lies just before it.
  const std::string new_story = "story:" + box->shapeId + ":0";
  EXPECT_EQ(direct_text_check(*deck, new_story, DirectTextEdit::Insert, 2, 2).error().kind,
            EditError::Kind::SplitsSurrogatePair);
  EXPECT_TRUE(direct_text_check(*deck, new_story, DirectTextEdit::Insert, 1, 1));
}

}  // namespace
}  // namespace qp::requests
