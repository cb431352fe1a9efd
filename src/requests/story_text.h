// The text projection of a story: its paragraphs' texts as UTF-16 code units joined by U+000A
// (one unit where each paragraph mark stands, none after the last), so an offset into the
// projection is the same number as an offset into the stored story. Each paragraph also gets
// its line breaks and the fields (slide numbers, dates) that its source paragraph carried,
// relocated into its current text. A field whose text an edit removed or reached into is no
// longer a field (the save writes no field there); a paragraph holding a field without text is
// marked not editable, since no text change can keep such a field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "deck/front/deck.h"
#include "model/slide_parts.h"
#include "model/text.h"

namespace qp::requests {

// The source fields of a story's paragraphs, as the deck's text edits keep them (deck/store/text_fields.h).
using deck::FieldBytes;
using deck::paragraph_fields_place;
using deck::paragraph_has_fields;
using deck::paragraph_id_parse;
using deck::PlacedField;
using deck::source_text_body_for_story;

struct FieldSpan {
  std::optional<std::string> fieldType;
  uint32_t start = 0;  // offsets into the projection text (UTF-16 units)
  uint32_t end = 0;
  bool operator==(const FieldSpan&) const = default;
};

struct ParagraphSpan {
  // Viewed in the paragraph of the story the projection was made from, which the projection
  // points to: it lives as long as that story.
  std::string_view paragraphId;
  uint32_t start = 0;  // first unit of the paragraph
  uint32_t end = 0;    // just past its last text unit; the next paragraph starts at end + 1
  std::vector<uint32_t> lineBreaks;
  std::vector<FieldSpan> fields;
  std::optional<std::string> alignment;
  bool editable = true;
  bool operator==(const ParagraphSpan&) const = default;
};

struct StoryProjection {
  std::u16string text;
  std::vector<ParagraphSpan> paragraphs;
  const deck::SlideSnapshot* slide = nullptr;
  const deck::ShapeSnapshot* shape = nullptr;
  const deck::StorySnapshot* story = nullptr;
};

// An offset of the projection text that falls between the two units of one character: the
// unit at the offset is a low surrogate.
bool projection_offset_splits_pair(std::u16string_view text, uint32_t offset);
// A field of the paragraph has `p` strictly inside it, so text placed there would land in it.
bool span_field_holds_point(const ParagraphSpan& span, uint32_t p);
// [s, e) begins or ends strictly inside a field of the paragraph, taking part of it only.
bool span_range_cuts_field(const ParagraphSpan& span, uint32_t s, uint32_t e);

// The byte lengths of the common prefix and the common suffix of two UTF-8 texts, compared a
// character at a time; the suffix never reaches into the prefix of either text.
std::pair<size_t, size_t> text_common_prefix_suffix(std::string_view a, std::string_view b);

// The projection of one story; fails with "story {} holds content its text projection cannot
// address" when the stored length disagrees with the text.
Result<StoryProjection, std::string> story_text_index_build(const std::vector<model::Slide>& source_slides,
                                                            const deck::SlideSnapshot& slide,
                                                            const deck::ShapeSnapshot& shape,
                                                            const deck::StorySnapshot& story);

// A paragraph of a story's projected text: its first unit of the projection, and its bytes in
// the UTF-8 text the projection's text was appended to.
struct ProjectedParagraph {
  uint32_t startUnit = 0;
  size_t begin = 0;
  size_t end = 0;
};
// The text of the story's projection alone, appended to `out` as UTF-8 (the projection's text
// converted back), with its paragraphs appended to `paragraphs`; false where
// `story_text_index_build` fails (what was appended is then to be dropped).
bool story_projected_text(const deck::StorySnapshot& story, std::string& out,
                          std::vector<ProjectedParagraph>& paragraphs);

}  // namespace qp::requests
