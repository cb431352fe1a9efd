/*
 * Guards single text edits on a story before passing them to the deck. Each of the four edit
 * functions runs its checks in order through QP_DECK_TRY, so the first error returns before the
 * deck's edit is called. The shared check works out slide and shape ids from the story id, finds
 * the source text body and looks for fields in it. Without fields it asks the deck about the two
 * offsets alone; with fields it reads the story, builds its text projection and tests each
 * paragraph span.
 */
#include "requests/direct_text_check.h"

#include <algorithm>
#include <optional>
#include <string>

#include "deck/deck.h"
#include "requests/story_text.h"

namespace qp::requests {

namespace {

// The slide and shape ids inside a story id made at opening, "story:{slide id}:shape:{path}:0"
// or "story:{shape id}:table:{row}:{column}"; none for stories of shapes added later, which
// carry no source fields.
struct StoryHolder {
  // Both members are views into the caller's story id, so they hold only as long as that string
  // does; the check copies them into strings when it fills its records.
  std::string_view slideId;
  std::string_view shapeId;
};

// Cuts the ids out by position and copies nothing. The shape id keeps the slide id as its front
// part: "story:s1:shape:4:0" gives slide "s1" and shape "s1:shape:4", and
// "story:s1:shape:4:table:0:2" gives the same pair.
std::optional<StoryHolder> story_holder_ids(std::string_view story_id) {
  constexpr std::string_view kPrefix = "story:";
  if (story_id.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  story_id.remove_prefix(kPrefix.size());
  const size_t shape = story_id.find(":shape:");
  if (shape == std::string_view::npos) return std::nullopt;
  size_t end = story_id.find(":table:");
  if (end == std::string_view::npos) {
    if (!story_id.ends_with(":0")) return std::nullopt;
    // Drops the two characters of the closing ":0", which is not part of the shape id.
    end = story_id.size() - 2;
  }
  return StoryHolder{story_id.substr(0, shape), story_id.substr(0, end)};
}

}  // namespace

deck::DeckStatus direct_text_check(const deck::DeckState& deck, std::string_view story_id, DirectTextEdit edit,
                                   uint32_t start, uint32_t end) {
  // The slide's source part and the shape's source id lead to the story's source paragraphs
  // and their fields; only these two records are read, not the whole slide.
  deck::SlideSnapshot slide;
  // Both records stay default-constructed when the story id has another form or the deck finds no
  // source for the shape; the lookup below still runs with them.
  deck::ShapeSnapshot shape;
  if (auto holder = story_holder_ids(story_id)) {
    if (auto source = deck::deck_shape_source(deck, holder->slideId, holder->shapeId)) {
      slide.id = std::string(holder->slideId);
      slide.sourcePartPath = std::move(source->slideSourcePartPath);
      shape.id = std::string(holder->shapeId);
      shape.sourceId = source->sourceId;
    }
  }
  const std::vector<model::Slide>& source_slides = deck::deck_package(deck).slides;
  const model::TextBody* body = source_text_body_for_story(source_slides, slide, shape, story_id);
  // A body that was not found counts as one without fields, so such a story takes the short path.
  const bool fields = body != nullptr && std::any_of(body->paragraphs.begin(), body->paragraphs.end(),
                                                     [](const model::TextParagraph& p) { return paragraph_has_fields(p.runs); });
  if (!fields) {
    // No field to keep whole: only the characters at the two offsets matter, and the story's
    // document answers for them without the story being read (a keystroke in a long story).
    if (deck::deck_story_offset_splits_pair(deck, story_id, start) ||
        deck::deck_story_offset_splits_pair(deck, story_id, end)) {
      return err(deck::EditError::splits_surrogate_pair());
    }
    return Unit{};
  }
  auto story = deck::deck_read_story(deck, story_id);
  if (!story) return Unit{};
  auto projection = story_text_index_build(source_slides, slide, shape, *story);
  if (!projection) return Unit{};

  // Here the offsets are tested against the projected text, ahead of the fields: an offset that
  // breaks both rules is reported as a split pair.
  if (projection_offset_splits_pair(projection->text, start) || projection_offset_splits_pair(projection->text, end)) {
    return err(deck::EditError::splits_surrogate_pair());
  }
  // The first span that objects decides the error. Insertions and breaks look at `start` alone,
  // the other two at the whole range. With a field over [5, 9), inserting at 7 is refused but at 5
  // or 9 passes; deleting [3, 7) is refused because 7 lies inside, while [5, 9) takes the field
  // whole.
  for (const ParagraphSpan& span : projection->paragraphs) {
    if ((edit == DirectTextEdit::Insert || edit == DirectTextEdit::ParagraphBreak) &&
        span_field_holds_point(span, start)) {
      return err(deck::EditError::field_text(deck::kInsertInsideFieldMessage));
    }
    if (edit == DirectTextEdit::Format && span_range_cuts_field(span, start, end)) {
      return err(deck::EditError::field_text(deck::kFormatPartOfFieldMessage));
    }
    if (edit == DirectTextEdit::Delete && span_range_cuts_field(span, start, end)) {
      return err(deck::EditError::field_text(deck::kDeletePartOfFieldMessage));
    }
  }
  return Unit{};
}

namespace {

// Shared by insertion and formatting, so both hold a style to the same rules. Bold and italic are
// not handed over for checking.
deck::DeckStatus style_check(const deck::TextStyle& s) {
  return deck::story_check_run_format(s.fontFamily, s.underline, s.color, s.fontSizePt, s.spacingPt, s.baselinePct);
}

deck::TextStylePatch style_patch(const deck::TextStyle& s) {
  deck::TextStylePatch p;
  p.bold = s.bold;
  p.italic = s.italic;
  p.fontSizePt = s.fontSizePt;
  p.color = s.color;
  p.fontFamily = s.fontFamily;
  p.underline = s.underline;
  return p;
}

}  // namespace

// The characters and the style are checked before the position, so bad text is reported even where
// the offset would be refused too. The index serves as both ends of an empty range.
deck::DeckResult<deck::TextEdit> direct_insert_text(deck::DeckState& deck, deck::EditOrigin origin,
                                                    std::string_view story_id, uint32_t index, std::string_view text,
                                                    const deck::TextStyle& style) {
  QP_DECK_TRY(chars, deck::text_check_xml_chars(text));
  QP_DECK_TRY(styled, style_check(style));
  QP_DECK_TRY(guarded, direct_text_check(deck, story_id, DirectTextEdit::Insert, index, index));
  return deck::deck_insert_text(deck, origin, story_id, index, text, style);
}

deck::DeckResult<deck::TextEdit> direct_delete_text(deck::DeckState& deck, deck::EditOrigin origin,
                                                    std::string_view story_id, uint32_t start, uint32_t end) {
  QP_DECK_TRY(guarded, direct_text_check(deck, story_id, DirectTextEdit::Delete, start, end));
  return deck::deck_delete_text(deck, origin, story_id, start, end);
}

// The style is checked as a whole, then turned into a patch, the form the deck's format edit
// takes.
deck::DeckResult<deck::TextEdit> direct_format_text(deck::DeckState& deck, deck::EditOrigin origin,
                                                    std::string_view story_id, uint32_t start, uint32_t end,
                                                    const deck::TextStyle& style) {
  QP_DECK_TRY(styled, style_check(style));
  QP_DECK_TRY(guarded, direct_text_check(deck, story_id, DirectTextEdit::Format, start, end));
  return deck::deck_format_text(deck, origin, story_id, start, end, style_patch(style));
}

deck::DeckResult<deck::TextEdit> direct_insert_paragraph_break(deck::DeckState& deck, deck::EditOrigin origin,
                                                               std::string_view story_id, uint32_t index) {
  QP_DECK_TRY(guarded, direct_text_check(deck, story_id, DirectTextEdit::ParagraphBreak, index, index));
  return deck::deck_insert_paragraph_break(deck, origin, story_id, index);
}

}  // namespace qp::requests
