/*
 * Carries out edits held as values: the kind stored in the variant picks the deck function, and
 * that function's result is reduced to success or its error. A replacement is the one kind made of
 * two deck calls, a deletion and then an insertion. A list goes through the same dispatch one edit
 * at a time, in order, and ends at the first error with the position of the edit that gave it.
 */
#include "deck/edits.h"

#include <type_traits>

#include "deck/deck_reads.h"
#include "deck/deck_try.h"
#include "deck/slide_edit.h"
#include "deck/text_edit.h"

namespace qp::deck {

namespace {

// A replacement: the range deleted, then the text inserted where it began, in the edit's style or
// else in the formatting in effect at its start before the deletion.
DeckStatus replace_text(DeckState& deck, EditOrigin origin, const ReplaceTextEdit& x) {
  std::optional<TextStyle> style = x.style;
  // The formatting must be read before the deletion, since the characters that carry it may be
  // gone afterwards. With no text to insert no style is needed, and the story is not read.
  if (!style && !x.text.empty()) {
    QP_DECK_TRY(story, deck_read_story(deck, x.storyId));
    style = story_run_format_at(story->paragraphs, x.start);
  }
  // A refused deletion returns here, before anything is inserted.
  QP_DECK_TRY(deleted, deck_delete_text(deck, origin, x.storyId, x.start, x.end));
  if (x.text.empty()) return Unit{};
  // The start offset is still right because the deletion removed only what follows it: replacing
  // [2, 5) with "xy" deletes three units and inserts at 2. The text is not empty here, so an edit
  // without a style has had one looked up above.
  return deck_status_of(deck_insert_text(deck, origin, x.storyId, x.start, x.text, *style));
}

}  // namespace

DeckStatus deck_make_edit(DeckState& deck, EditOrigin origin, const Edit& edit) {
  // The deck functions return different value types; deck_status_of drops the value so that every
  // branch returns the same DeckStatus, while errors pass through unchanged.
  return std::visit(
      [&](const auto& x) -> DeckStatus {
        using E = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<E, InsertTextEdit>) {
          return deck_status_of(deck_insert_text(deck, origin, x.storyId, x.at, x.text, x.style));
        } else if constexpr (std::is_same_v<E, DeleteTextEdit>) {
          return deck_status_of(deck_delete_text(deck, origin, x.storyId, x.start, x.end));
        } else if constexpr (std::is_same_v<E, ReplaceTextEdit>) {
          return replace_text(deck, origin, x);
        } else if constexpr (std::is_same_v<E, FormatTextEdit>) {
          return deck_status_of(deck_format_text(deck, origin, x.storyId, x.start, x.end, x.patch));
        } else if constexpr (std::is_same_v<E, SetParagraphAlignmentEdit>) {
          return deck_status_of(deck_set_paragraph_alignment(deck, origin, x.storyId, x.start, x.end, x.alignment));
        } else if constexpr (std::is_same_v<E, InsertParagraphBreakEdit>) {
          return deck_status_of(deck_insert_paragraph_break(deck, origin, x.storyId, x.at));
        } else if constexpr (std::is_same_v<E, SetShapeRectEdit>) {
          return deck_status_of(deck_set_shape_rect(deck, origin, x.slideId, x.shapeId, x.rect));
        } else if constexpr (std::is_same_v<E, SetShapeFillEdit>) {
          return deck_status_of(deck_set_shape_fill(deck, origin, x.slideId, x.shapeId, x.color));
        } else if constexpr (std::is_same_v<E, SetShapeStrokeEdit>) {
          return deck_status_of(deck_set_shape_stroke(deck, origin, x.slideId, x.shapeId, x.stroke));
        } else if constexpr (std::is_same_v<E, SetShapeAdjustEdit>) {
          return deck_status_of(deck_set_shape_adjust(deck, origin, x.slideId, x.shapeId, x.adjustments));
        } else {
          // Stops compilation when a kind is added to Edit without a branch of its own, which
          // would otherwise fall into the notes branch.
          static_assert(std::is_same_v<E, SetSlideNotesEdit>);
          return deck_status_of(deck_set_slide_notes(deck, origin, x.slideId, x.text));
        }
      },
      edit);
}

// Each edit meets the deck as the earlier ones left it, so offsets count in that text: after "ab"
// is inserted at 0, a character that was at 3 is at 5. On a failure at index 2, edits 0 and 1 have
// already been made and are not undone here; that is left to whoever holds the open change. An
// empty list succeeds.
Result<Unit, EditFailure> deck_make_edits(DeckState& deck, EditOrigin origin, const std::vector<Edit>& edits) {
  for (size_t i = 0; i < edits.size(); ++i) {
    auto made = deck_make_edit(deck, origin, edits[i]);
    if (!made) return err(EditFailure{i, std::move(made).error()});
  }
  return Unit{};
}

}  // namespace qp::deck
