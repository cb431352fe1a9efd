/*
 * Pins down which UTF-16 offsets of a story a text edit may use: none between the halves of a
 * surrogate pair, and none that inserts inside a field or deletes or formats only part of it. A
 * table of ranges goes straight to the check, then the deck's editing calls are tried on the same
 * story and must refuse for the same reasons. GoogleTest builds the fixture anew for each test, so
 * an edit accepted in one test does not move the offsets of another.
 */
#include "deck/store/text_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "deck/front/shape_add.h"
#include "deck/front/text_edit.h"
#include "deck/deck_fixture.h"

namespace qp::deck {
namespace {


// The tiny deck's text shape with "a" U+1D11E "b" (units 0..4, the pair at 1 and 2) and then
// "Slide " + slide-number field "12" + " of" (units 5..16, the field at [11, 13)).
struct TextFieldRule : ::testing::Test {
  std::unique_ptr<DeckState> deck = test::open_tiny_with_field({test::run("a\U0001D11Eb")});
  // Offsets run on across both paragraphs of this one story: the second starts at 5 and "Slide "
  // takes 6 units, which puts the field at 11.
  const std::string story = "story:slide:0:256:shape:0:0";

  // Turns success into "ok", so one string in a table row can stand for acceptance or for the
  // exact refusal.
  std::string check(TextEditKind edit, uint32_t start, uint32_t end) {
    auto r = deck_check_text_edit(*deck, story, edit, start, end);
    return r ? "ok" : r.error().message();
  }
};

// Either end of a range can split the pair: 0..2 ends between its halves and 2..4 starts there,
// while 1..3 takes both. The field's edges, 11 and 13, accept insertions. An empty format at 12 is
// still refused.
TEST_F(TextFieldRule, RefusesCutFieldsAndSplitPairs) {
  const std::string pair = "range offsets must not split a surrogate pair";
  const std::string inside = "text cannot be inserted inside a field";
  const std::string part = "formatting part of a field would unbind it";
  struct Case {
    TextEditKind edit;
    uint32_t start, end;
    std::string want;
  } cases[] = {
      {TextEditKind::Insert, 2, 2, pair},
      {TextEditKind::Insert, 1, 1, "ok"},
      {TextEditKind::Insert, 3, 3, "ok"},
      {TextEditKind::ParagraphBreak, 2, 2, pair},
      {TextEditKind::Delete, 0, 2, pair},
      {TextEditKind::Delete, 2, 4, pair},
      {TextEditKind::Delete, 1, 3, "ok"},
      {TextEditKind::Format, 2, 16, pair},
      {TextEditKind::Insert, 12, 12, inside},
      {TextEditKind::ParagraphBreak, 12, 12, inside},
      {TextEditKind::Insert, 11, 11, "ok"},
      {TextEditKind::Insert, 13, 13, "ok"},
      {TextEditKind::Delete, 12, 13, "deleting part of a field would unbind it"},
      {TextEditKind::Delete, 9, 12, "deleting part of a field would unbind it"},
      {TextEditKind::Delete, 11, 13, "ok"},
      {TextEditKind::Format, 12, 16, part},
      {TextEditKind::Format, 5, 12, part},
      {TextEditKind::Format, 12, 12, part},
      {TextEditKind::Format, 11, 13, "ok"},
      {TextEditKind::Format, 0, 17, "ok"},
      // Out of range and unknown stories are left to the edit itself.
      {TextEditKind::Insert, 99, 99, "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(c.edit, c.start, c.end), c.want) << c.start << ".." << c.end;
  }
  EXPECT_TRUE(deck_check_text_edit(*deck, "story:nope", TextEditKind::Insert, 0, 0));
}

TEST_F(TextFieldRule, RefusalsCarryTheirErrorKinds) {
  EXPECT_EQ(deck_check_text_edit(*deck, story, TextEditKind::Insert, 2, 2).error().kind,
            EditError::Kind::SplitsSurrogatePair);
  EXPECT_EQ(deck_check_text_edit(*deck, story, TextEditKind::Insert, 12, 12).error().kind, EditError::Kind::FieldText);
}

TEST_F(TextFieldRule, StoriesOfNewShapesHaveNoFieldsButPairsStillCount) {
  // "x" is unit 0 and the pair units 1 and 2, so offset 2 splits it and offset 1 does not.
  auto box = deck_add_text_box(*deck, EditOrigin::Local, "slide:0:256", {0, 0, 10, 10}, "TextBox",
                                     "x\U0001D11E", {});
  ASSERT_TRUE(box);
  const std::string new_story = "story:" + box->shapeId + ":0";
  EXPECT_EQ(deck_check_text_edit(*deck, new_story, TextEditKind::Insert, 2, 2).error().kind,
            EditError::Kind::SplitsSurrogatePair);
  EXPECT_TRUE(deck_check_text_edit(*deck, new_story, TextEditKind::Insert, 1, 1));
}

TEST_F(TextFieldRule, TheDecksOwnEditsKeepIt) {
  const auto local = EditOrigin::Local;
  // These four refusals must leave the text untouched, since the later calls still count on the
  // field at 11..13.
  EXPECT_EQ(deck_insert_text(*deck, local, story, 12, "x", {}).error().kind, EditError::Kind::FieldText);
  EXPECT_EQ(deck_delete_text(*deck, local, story, 12, 13).error().message(), "deleting part of a field would unbind it");
  EXPECT_EQ(deck_format_text(*deck, local, story, 5, 12, {}).error().kind, EditError::Kind::FieldText);
  EXPECT_EQ(deck_insert_paragraph_break(*deck, local, story, 12).error().kind, EditError::Kind::FieldText);
  // An alignment takes whole paragraphs: only a split character refuses it.
  EXPECT_EQ(deck_set_paragraph_alignment(*deck, local, story, 2, 2, "ctr").error().kind,
            EditError::Kind::SplitsSurrogatePair);
  EXPECT_TRUE(deck_set_paragraph_alignment(*deck, local, story, 12, 12, "ctr"));
  // The whole field goes as one piece.
  EXPECT_TRUE(deck_delete_text(*deck, local, story, 11, 13));
}

}  // namespace
}  // namespace qp::deck
