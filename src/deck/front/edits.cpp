/*
 * Turns edit values into calls of the deck function for their kind, one at a time or as a list
 * staged in one change. The overloads of `deck_make_one` choose the function, and `deck_make_edit`
 * visits the variant and wraps whichever report comes back. `deck_stage_edits` opens a change,
 * records the paragraphs the edits touch, makes the edits, proves the result and checks fields and
 * size before it hands the change over still open. The range helpers feed its record of fields,
 * which has to be taken before any text moves.
 */
#include "deck/front/edits.h"

#include <memory>
#include <type_traits>

#include "deck/store/deck_reads.h"
#include "deck/store/read_cache.h"
#include "deck/deck_try.h"
#include "deck/door/change.h"
#include "deck/front/slide_edit.h"
#include "deck/front/text_edit.h"
#include "deck/store/text_fields.h"
#include "deck/peers/exchange.h"

namespace qp::deck {

void deck_set_quiet_holder(DeckState& deck, const DeckQuietHolder* holder) {
  // The two aliases are declared in different headers, and a pointer to one is handed over as a
  // pointer to the other; the build stops if they drift apart.
  static_assert(std::is_same_v<DeckQuietHolder, DeckReadCache::QuietHolder>);
  deck.read_cache->set_quiet_holder(holder);
}

namespace {

// A replacement: the range deleted, then the text inserted where it began, in the edit's style or
// else in the formatting in effect at its start before the deletion.
// `may_hold_fields`: whether the story's source can hold a field, where the caller has asked.
DeckResult<TextEdit> replace_text(DeckState& deck, EditOrigin origin, const ReplaceTextEdit& x,
                                  std::optional<bool> may_hold_fields = std::nullopt) {
  std::optional<TextStyle> style = x.style;
  // The story is read only when its formatting is needed. A given style is used as it is, and a
  // replacement that inserts nothing passes an empty style.
  if (!style && !x.text.empty()) {
    QP_DECK_TRY(story, deck_read_story(deck, x.storyId));
    style = story_run_format_at(story->paragraphs, x.start);
  }
  return deck_replace_text(deck, origin, x.storyId, x.start, x.end, x.text, style ? *style : TextStyle{},
                           may_hold_fields);
}

// A kind's report as the value of every kind's.
template <class T>
DeckResult<EditDone> done_of(DeckResult<T>&& made) {
  if (!made) return err(std::move(made).error());
  return EditDone(std::move(*made));
}

}  // namespace

DeckResult<TextEdit> deck_make_one(DeckState& deck, EditOrigin origin, const InsertTextEdit& x) {
  return deck_insert_text(deck, origin, x.storyId, x.at, x.text, x.style);
}
DeckResult<TextEdit> deck_make_one(DeckState& deck, EditOrigin origin, const DeleteTextEdit& x) {
  return deck_delete_text(deck, origin, x.storyId, x.start, x.end);
}
DeckResult<TextEdit> deck_make_one(DeckState& deck, EditOrigin origin, const ReplaceTextEdit& x) {
  // No answer about fields is passed here, so `deck_replace_text` receives an empty
  // `may_hold_fields`; `deck_stage_edits` passes the one it already has.
  return replace_text(deck, origin, x);
}
DeckResult<TextEdit> deck_make_one(DeckState& deck, EditOrigin origin, const FormatTextEdit& x) {
  return deck_format_text(deck, origin, x.storyId, x.start, x.end, x.patch);
}
DeckResult<TextEdit> deck_make_one(DeckState& deck, EditOrigin origin, const SetParagraphAlignmentEdit& x) {
  return deck_set_paragraph_alignment(deck, origin, x.storyId, x.start, x.end, x.alignment);
}
DeckResult<TextEdit> deck_make_one(DeckState& deck, EditOrigin origin, const InsertParagraphBreakEdit& x) {
  return deck_insert_paragraph_break(deck, origin, x.storyId, x.at);
}
DeckResult<TransformEdit> deck_make_one(DeckState& deck, EditOrigin origin, const SetShapeRectEdit& x) {
  return deck_set_shape_rect(deck, origin, x.slideId, x.shapeId, x.rect);
}
DeckResult<FillEdit> deck_make_one(DeckState& deck, EditOrigin origin, const SetShapeFillEdit& x) {
  return deck_set_shape_fill(deck, origin, x.slideId, x.shapeId, x.color);
}
DeckResult<StrokeEdit> deck_make_one(DeckState& deck, EditOrigin origin, const SetShapeStrokeEdit& x) {
  return deck_set_shape_stroke(deck, origin, x.slideId, x.shapeId, x.stroke);
}
DeckResult<AdjustEdit> deck_make_one(DeckState& deck, EditOrigin origin, const SetShapeAdjustEdit& x) {
  return deck_set_shape_adjust(deck, origin, x.slideId, x.shapeId, x.adjustments);
}
DeckResult<Unit> deck_make_one(DeckState& deck, EditOrigin origin, const SetSlideNotesEdit& x) {
  // The report of the notes function is dropped, while its failure is still passed on.
  QP_DECK_TRY(made, deck_set_slide_notes(deck, origin, x.slideId, x.text));
  return Unit{};
}

DeckResult<EditDone> deck_make_edit(DeckState& deck, EditOrigin origin, const Edit& edit) {
  // `std::visit` needs one return type for all kinds, which `done_of` provides. A kind added to
  // `Edit` without its own `deck_make_one` does not compile.
  return std::visit([&](const auto& x) { return done_of(deck_make_one(deck, origin, x)); }, edit);
}

namespace {

// The range a story edit writes into, and what it does there; none for slide and shape edits and
// for alignments, which change no text.
struct TextRange {
  // Points into the edit the range was taken from, so a range must not outlive that edit.
  const std::string* story = nullptr;
  uint32_t start = 0, end = 0;
};
std::optional<TextRange> edit_text_range(const Edit& edit) {
  return std::visit(
      [](const auto& x) -> std::optional<TextRange> {
        using E = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<E, InsertTextEdit> || std::is_same_v<E, InsertParagraphBreakEdit>) {
          // An insertion deletes nothing, so its range is empty: at offset 5 it is [5, 5).
          return TextRange{&x.storyId, x.at, x.at};
        } else if constexpr (std::is_same_v<E, DeleteTextEdit> || std::is_same_v<E, ReplaceTextEdit> ||
                             std::is_same_v<E, FormatTextEdit>) {
          return TextRange{&x.storyId, x.start, x.end};
        } else {
          return std::nullopt;
        }
      },
      edit);
}

// The range a deletion or a replacement deletes; none for every other edit.
std::optional<TextRange> edit_deleted_range(const Edit& edit) {
  if (const auto* d = std::get_if<DeleteTextEdit>(&edit)) return TextRange{&d->storyId, d->start, d->end};
  if (const auto* r = std::get_if<ReplaceTextEdit>(&edit)) return TextRange{&r->storyId, r->start, r->end};
  return std::nullopt;
}

// The paragraph whose field an edit the deck refused for it would cut.
std::optional<std::string> edit_cut_field(const DeckState& deck, const Edit& edit) {
  return std::visit(
      [&](const auto& x) -> std::optional<std::string> {
        using E = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<E, InsertTextEdit>) {
          return deck_text_edit_cut_field(deck, x.storyId, TextEditKind::Insert, x.at, x.at);
        } else if constexpr (std::is_same_v<E, InsertParagraphBreakEdit>) {
          return deck_text_edit_cut_field(deck, x.storyId, TextEditKind::ParagraphBreak, x.at, x.at);
        } else if constexpr (std::is_same_v<E, DeleteTextEdit>) {
          return deck_text_edit_cut_field(deck, x.storyId, TextEditKind::Delete, x.start, x.end);
        } else if constexpr (std::is_same_v<E, ReplaceTextEdit>) {
          // A replacement is tested as its two halves, in the order they are made. For [4, 9) that
          // is a deletion of 4 to 9, then an insertion at 4 if the deletion cuts no field.
          auto cut = deck_text_edit_cut_field(deck, x.storyId, TextEditKind::Delete, x.start, x.end);
          return cut ? cut : deck_text_edit_cut_field(deck, x.storyId, TextEditKind::Insert, x.start, x.start);
        } else if constexpr (std::is_same_v<E, FormatTextEdit>) {
          return deck_text_edit_cut_field(deck, x.storyId, TextEditKind::Format, x.start, x.end);
        } else {
          return std::nullopt;
        }
      },
      edit);
}

}  // namespace

// The result has two layers: `QP_DECK_TRY` returns failures of the deck in the outer one, `refuse`
// returns refusals of the list in the inner one. `change` is still a local at each refusal, so it
// ends with the call.
DeckResult<Result<StagedChange, EditRefusal>> deck_stage_edits(DeckState& deck, EditRun& run) {
  using Out = Result<StagedChange, EditRefusal>;
  // The index has a meaning for `Edit` and `FieldLost`; the other kinds leave it at 0 without
  // blaming the first edit.
  auto refuse = [](EditRefusal::Kind kind, size_t index = 0, EditError error = {}, std::string paragraph = {}) {
    return Out(err(EditRefusal{kind, index, std::move(error), std::move(paragraph)}));
  };
  QP_DECK_TRY(change, DeckChange::open(deck, run.spec));
  if (!deck_state_size_within(deck, run.stateBytes)) return refuse(EditRefusal::Kind::StateLimit);
  // The paragraphs each edit touches, with their texts before the change: saving must keep the
  // fields they held then.
  std::vector<FieldParagraph> touched;
  // Runs parallel to `touched`: entry n is the position in `run.edits` of the edit that touched
  // paragraph n. If edit 0 touches two paragraphs, edit 1 is a shape edit and edit 2 touches one,
  // it holds 0, 0, 2.
  std::vector<size_t> touched_by;
  // Whether each edit's story can hold a field, as asked here: a replacement is not asked again.
  std::vector<uint8_t> may_hold_fields(run.edits.size(), 1);
  for (size_t i = 0; i < run.edits.size(); ++i) {
    const auto range = edit_text_range(run.edits[i]);
    // Edits without a text range keep the preset 1, which is never read for them: the flag is used
    // for replacements, and those have a range.
    if (!range) continue;
    bool may_hold = true;
    std::vector<FieldParagraph> paragraphs =
        deck_field_paragraphs(deck, *range->story, range->start, range->end, &may_hold);
    may_hold_fields[i] = may_hold ? 1 : 0;
    for (auto& p : paragraphs) {
      touched.push_back(std::move(p));
      touched_by.push_back(i);
    }
  }
  // Comes after the paragraphs were recorded, so whatever it does to them is compared with their
  // earlier texts.
  if (run.beforeEdits) run.beforeEdits(deck);
  const size_t count = run.order.empty() ? run.edits.size() : run.order.size();
  for (size_t k = 0; k < count; ++k) {
    // `k` counts the steps and `i` is the position in `run.edits`: with order {2, 0, 1} the first
    // step makes edit 2. A refusal reports `i`, so it names the edit as the road listed it.
    const size_t i = run.order.empty() ? k : run.order[k];
    if (const auto range = edit_deleted_range(run.edits[i])) {
      // Has to precede the edit, while the range still covers the text that is about to go.
      deck_note_fields_taken(deck, *range->story, range->start, range->end, touched);
    }
    const auto* replacement = std::get_if<ReplaceTextEdit>(&run.edits[i]);
    // Replacements bypass `deck_make_edit` so that the answer found in the first loop can go with
    // them.
    auto made = replacement
                    ? done_of(replace_text(deck, EditOrigin::Local, *replacement, may_hold_fields[i] != 0))
                    : deck_make_edit(deck, EditOrigin::Local, run.edits[i]);
    if (made) continue;
    std::string paragraph;
    // Asked only after a field refusal, as other errors have no cut paragraph to name; if none is
    // found the name stays empty.
    if (made.error().kind == EditError::Kind::FieldText) paragraph = edit_cut_field(deck, run.edits[i]).value_or("");
    return refuse(EditRefusal::Kind::Edit, i, std::move(made).error(), std::move(paragraph));
  }
  if (run.named) {
    // The two proofs report differently. `prove_named` gives an optional refusal, and its own
    // failure leaves as an error of the deck; a failed `prove` is itself the refusal.
    QP_DECK_TRY(refused, change->prove_named(*run.named));
    if (*refused) return refuse(EditRefusal::Kind::Proof, 0, std::move(**refused));
  } else if (auto proven = change->prove(); !proven) {
    return refuse(EditRefusal::Kind::Proof, 0, std::move(proven).error());
  }
  // `lost` is a position in `touched`, so `touched_by` leads back to the edit: with 0, 0, 2 in it,
  // position 2 blames edit 2.
  if (auto lost = deck_first_field_lost(deck, touched)) {
    return refuse(EditRefusal::Kind::FieldLost, touched_by[*lost], {}, touched[*lost].paragraph);
  }
  // Measured once all edits are in, as the limit is on the whole change as one update; a size
  // equal to the limit passes.
  if (change->staging().update_bytes().size() > run.updateBytes) return refuse(EditRefusal::Kind::UpdateLimit);
  // Moved to the heap so that the open change outlives this call and belongs to the staged change
  // returned.
  return Out(StagedChange::proven(std::make_unique<DeckChange>(std::move(*change))));
}

}  // namespace qp::deck
