// The single text edits of a deck: insert styled text, delete a range, format a range, set or
// clear the alignment of the paragraphs a range touches. Each checks its arguments before it
// opens its one transaction under the deck's edit origin; a transaction opened and then failed
// commits with no change. Offsets count UTF-16 units, every paragraph mark one unit; no edit can
// remove or format a mark, so paragraphs are never joined and the final mark stays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deck/deck_state.h"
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
uint64_t text_utf16_len(std::string_view text);
// Run formatting a PPTX run can hold: font family characters, the eighteen underline names,
// "#"-optional six-digit colours, font size 1..4000 pt, letter spacing -4000..4000 pt, and a
// baseline whose thousandths fit a signed 32-bit integer.
DeckStatus story_check_run_format(const std::optional<std::string>& font_family,
                                  const std::optional<std::string>& underline, const std::optional<std::string>& color,
                                  std::optional<double> font_size, std::optional<double> spacing,
                                  std::optional<double> baseline);
// The style in effect at an offset of a story snapshot.
TextStyle story_run_format_at(const std::vector<ParagraphSnapshot>& paragraphs, uint32_t offset);
// A checked colour text in the form the engine reports colours: "#" and six upper-case digits.
std::string normalize_hex_color(std::string_view checked);

DeckResult<TextEdit> deck_insert_text(DeckState& deck, EditOrigin origin, std::string_view story_id, uint32_t index,
                                      std::string_view text, const TextStyle& style);
DeckResult<TextEdit> deck_delete_text(DeckState& deck, EditOrigin origin, std::string_view story_id, uint32_t start,
                                      uint32_t end);
DeckResult<TextEdit> deck_format_text(DeckState& deck, EditOrigin origin, std::string_view story_id, uint32_t start,
                                      uint32_t end, const TextStylePatch& patch);
DeckResult<TextEdit> deck_set_paragraph_alignment(DeckState& deck, EditOrigin origin, std::string_view story_id,
                                                  uint32_t start, uint32_t end,
                                                  const std::optional<std::string>& alignment);

}  // namespace qp::deck
