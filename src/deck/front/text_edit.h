// The single text edits of a deck: insert styled text, delete a range, format a range, set or
// clear the alignment of the paragraphs a range touches. Each checks its arguments before it
// opens its one transaction under the deck's edit origin; a transaction opened and then failed
// commits with no change. Offsets count UTF-16 units, every paragraph mark one unit; no edit can
// remove or format a mark, so paragraphs are never joined and the final mark stays. No offset of
// an edit may split a character, and no edit may cut a source field of the paragraphs it
// touches (text_fields.h: `deck_check_text_edit`), on whichever road the edit comes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deck/store/deck_handle.h"
#include "deck/edit_error.h"
#include "deck/snapshot.h"

namespace qp::deck {

// The change record of a text edit.
struct TextEdit {
  std::string storyId;
  std::string text;  // inserted characters, or the characters of the range (marks excluded)
  uint32_t start = 0;
  uint32_t end = 0;

  bool operator==(const TextEdit&) const = default;
};

// Every character must be TAB, LF, CR or in the XML 1.0 Char ranges:
// "character U+{:04X} cannot be stored in a PPTX file". Ill-formed UTF-8 is refused as U+FFFD
// cannot stand for it.
DeckStatus text_check_xml_chars(std::string_view text);
// A value a single edit writes into an attribute (`what`: "font family", "name") must stay within
// what opening the saved file accepts (`limits`, the deck's opening limits): InvalidText naming
// the limit.
DeckStatus deck_check_attribute_fits(const xml::ParseLimits& limits, std::string_view what, std::string_view value);
// Run formatting a PPTX run can hold: font family characters, the eighteen underline names,
// "#"-optional six-digit colours, font size 1..4000 pt, letter spacing -4000..4000 pt, and a
// baseline whose thousandths fit a signed 32-bit integer.
DeckStatus story_check_run_format(const std::optional<std::string>& font_family,
                                  const std::optional<std::string>& underline, const std::optional<std::string>& color,
                                  std::optional<double> font_size, std::optional<double> spacing,
                                  std::optional<double> baseline);
// The style in effect at an offset of a story snapshot.
TextStyle story_run_format_at(const SharedList<ParagraphSnapshot>& paragraphs, uint32_t offset);

DeckResult<TextEdit> deck_insert_text(DeckState& deck, EditOrigin origin, std::string_view story_id, uint32_t index,
                                      std::string_view text, const TextStyle& style);
// Whether an insertion that typed characters into a run of one kept story alone (a keystroke),
// made outside a change held open, is proven by the narrow road made for characters typed into one
// kept story (on by default) or by the proof on the reach: both reach the same verdict and leave
// the same reads and counts, which tests compare.
void deck_set_typed_keystroke_road(bool enabled);
DeckResult<TextEdit> deck_delete_text(DeckState& deck, EditOrigin origin, std::string_view story_id, uint32_t start,
                                      uint32_t end);
// [start, end) deleted, then, unless `text` is empty, `text` inserted at `start` in `style`: the
// report of the insertion, or of the deletion where nothing is inserted. Inside a change of the
// door the two are made at once, with the checks and the refusals of the two calls in turn;
// outside one, as those two calls. `may_hold_fields`, where given, is `deck_story_may_hold_fields`
// of the story as the caller asked it (it does not change as the deck's text does).
DeckResult<TextEdit> deck_replace_text(DeckState& deck, EditOrigin origin, std::string_view story_id, uint32_t start,
                                       uint32_t end, std::string_view text, const TextStyle& style,
                                       std::optional<bool> may_hold_fields = std::nullopt);
DeckResult<TextEdit> deck_format_text(DeckState& deck, EditOrigin origin, std::string_view story_id, uint32_t start,
                                      uint32_t end, const TextStylePatch& patch);
// Ends the paragraph at `index` (0..=content length) with a new mark at level 0 without
// alignment or bullet; the text from the index on stays with the mark that ended it before.
// The paragraph id is taken only once the story and index are checked.
DeckResult<TextEdit> deck_insert_paragraph_break(DeckState& deck, EditOrigin origin, std::string_view story_id,
                                                 uint32_t index);
DeckResult<TextEdit> deck_set_paragraph_alignment(DeckState& deck, EditOrigin origin, std::string_view story_id,
                                                  uint32_t start, uint32_t end,
                                                  const std::optional<std::string>& alignment);

}  // namespace qp::deck
