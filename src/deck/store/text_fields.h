// The fields of a story's source paragraphs (slide numbers, dates), placed into the text the
// story holds now, and the rule every text edit of the deck keeps: no edit cuts a field. A field
// is text the save writes as a field only while it stays whole; text typed inside it, or a
// delete or a format that takes part of it, would turn it into plain text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deck/store/deck_handle.h"
#include "deck/edit_error.h"
#include "deck/snapshot.h"
#include "model/slide_parts.h"
#include "model/text.h"

namespace qp::crdt {
struct Branch;
}

namespace qp::deck {

// Whether any of the runs is a field.
bool paragraph_has_fields(const std::vector<model::TextRun>& runs);

// A field of a paragraph as byte offsets into a text.
struct FieldBytes {
  std::optional<std::string> fieldType;
  size_t start = 0;
  size_t end = 0;
  bool operator==(const FieldBytes&) const = default;
};

// One field of a source paragraph placed into a current text: where it stands, and whether the
// text still holds it. A field with text is held where the character diff that keeps each field
// whole or drops it whole (base/text_diff.h) kept its text, so edits on either side of it, in any
// number and order, leave it a field. One the diff did not keep (an edit removed it or reached
// into it) is gone: the save writes what is left of its text, if anything, as plain text. A
// field without text stays where its position went.
struct PlacedField {
  FieldBytes field;
  bool held = true;
};

// The source paragraph's fields, in run order, placed into `current`.
std::vector<PlacedField> paragraph_fields_place(const std::vector<model::TextRun>& runs, std::string_view current);

// The text body of the source package that a story was loaded from, or null when the story's
// identifiers do not lead to one.
const model::TextBody* source_text_body_for_story(const std::vector<model::Slide>& source_slides,
                                                  const SlideSnapshot& slide,
                                                  const ShapeSnapshot& shape, std::string_view story_id);

// The source position a paragraph id of the story names ("para:{story}:{n}"), or none.
std::optional<uint64_t> paragraph_id_position(std::string_view story_id, std::string_view paragraph_id);

// The source paragraph named by a paragraph id "para:{story id}:{index}", or null.
const model::TextParagraph* paragraph_id_parse(const std::vector<model::TextParagraph>& paragraphs,
                                               std::string_view story_id, std::string_view paragraph_id);

// The slide and shape ids inside a story id made at opening, "story:{slide id}:shape:{path}:0"
// or "story:{shape id}:table:{row}:{column}" (the shape id starts with the slide id); none for
// stories of shapes added later, which carry no source fields.
struct StoryHolder {
  std::string_view slideId;
  std::string_view shapeId;
};
std::optional<StoryHolder> story_holder_ids(std::string_view story_id);

// What a text edit does to the range it names.
enum class TextEditKind : uint8_t { Insert, ParagraphBreak, Delete, Format, Alignment };
// The checks a text edit of [start, end) makes on the story as it stands, before it writes:
// neither offset may fall between the two units of one character ("splits a surrogate pair"),
// and, in the paragraphs the range touches, text may not go strictly inside a source field that
// the paragraph still holds, nor may a delete or a format take part of one (EditError::field_text
// with the edit's message). Only the touched paragraphs are read, and only where the story's
// source paragraphs hold a field at all. A story that does not read passes: the edit itself says
// what is wrong with it.
DeckStatus deck_check_text_edit(const DeckState& deck, std::string_view story_id, TextEditKind kind, uint32_t start,
                                uint32_t end);
// Whether an edit of the story can cut a field at all: false where the story's slide is a slide
// of the source package none of whose text bodies holds one, so that `deck_check_text_edit`
// tests the surrogate pairs alone.
bool deck_story_may_hold_fields(const DeckState& deck, std::string_view story_id);
// `deck_check_text_edit` where the caller has found the story's text in the document (`text`,
// as deck_story_text finds it; null where it finds none) and `deck_story_may_hold_fields`, as
// the story stands: the same checks, without looking either up again.
DeckStatus deck_check_text_edit_in(const DeckState& deck, std::string_view story_id, const crdt::Branch* text,
                                   bool may_hold_fields, TextEditKind kind, uint32_t start, uint32_t end);
// The paragraph (the id of its mark) in which such an edit would cut a field, or none.
std::optional<std::string> deck_text_edit_cut_field(const DeckState& deck, std::string_view story_id,
                                                    TextEditKind kind, uint32_t start, uint32_t end);

// A paragraph a text edit touches, with its text before the change, where its source paragraph
// holds a field: saving must keep the fields it held then, but for those an edit of the change
// deleted whole (`taken`, by their position among the source paragraph's fields).
struct FieldParagraph {
  std::string story;
  std::string paragraph;
  std::string before;
  std::vector<size_t> taken;
};
// The paragraphs of the story that [start, end) touches (those whose units, their mark included,
// meet the range; for an empty range, the paragraph holding its offset) and whose source
// paragraphs hold a field, as the story stands. None where the story's source has no field.
// `may_hold_fields`, where given, receives `deck_story_may_hold_fields` of the story.
std::vector<FieldParagraph> deck_field_paragraphs(const DeckState& deck, std::string_view story_id, uint32_t start,
                                                  uint32_t end, bool* may_hold_fields = nullptr);
// Notes in `touched` the fields that deleting [start, end) of the story, as it stands, takes
// whole: those the paragraphs of `touched` still hold that lie inside the range.
void deck_note_fields_taken(const DeckState& deck, std::string_view story_id, uint32_t start, uint32_t end,
                            std::vector<FieldParagraph>& touched);
// Whether saving keeps every field of the source paragraph that the paragraph held before the
// change (its text then is `before`): each still found in the paragraph's text and made of whole
// runs, unless the change deleted it whole (`taken`, by position among the source fields). A
// field an earlier change already removed is gone whatever this change does.
bool paragraph_keeps_source_fields(const model::TextParagraph& source, const ParagraphSnapshot& staged,
                                   std::string_view before, const std::vector<size_t>& taken = {});
// The first of `touched` whose fields saving would lose as the deck now stands (its position), or
// none. A story or paragraph that no longer reads has none to lose.
std::optional<size_t> deck_first_field_lost(const DeckState& deck, const std::vector<FieldParagraph>& touched);

}  // namespace qp::deck
