// The checks that the single text edits (insert, delete, format, paragraph break) share with
// edit batches: an offset may not fall between the two units of one character, and an edit may
// not place text inside a field or format or delete part of one, since the save would then
// write a broken character or turn the field (a slide number, a date) into plain text. The story's
// fields come from the same text projection that batches read. Nothing here changes the deck.
#pragma once

#include <cstdint>
#include <string_view>

#include "deck/deck.h"

namespace qp::requests {

enum class DirectTextEdit : uint8_t {
  Insert,          // text at `start` (== `end`)
  ParagraphBreak,  // a new paragraph mark at `start` (== `end`)
  Delete,          // [start, end)
  Format,          // [start, end)
};

// SplitsSurrogatePair for an offset between the two units of a character; FieldText
// "text cannot be inserted inside a field" for an insertion or a break strictly inside a field;
// FieldText "formatting part of a field would unbind it" for a format, and "deleting part of a
// field would unbind it" for a deletion, whose start or end lies strictly inside a field (a whole
// field may be deleted). A missing story or an offset past the story passes: the edit itself
// reports those in its own words.
deck::DeckStatus direct_text_check(const deck::DeckState& deck, std::string_view story_id, DirectTextEdit edit,
                                   uint32_t start, uint32_t end);

// The single text edits as the module makes them, one call each: the edit's own check of its
// text and formatting (which reports first, as it does within the edit), then the checks above,
// then the deck's edit (a change through the deck's door). A refused call changes nothing and
// takes no identifier.
deck::DeckResult<deck::TextEdit> direct_insert_text(deck::DeckState& deck, deck::EditOrigin origin,
                                                    std::string_view story_id, uint32_t index, std::string_view text,
                                                    const deck::TextStyle& style);
deck::DeckResult<deck::TextEdit> direct_delete_text(deck::DeckState& deck, deck::EditOrigin origin,
                                                    std::string_view story_id, uint32_t start, uint32_t end);
deck::DeckResult<deck::TextEdit> direct_format_text(deck::DeckState& deck, deck::EditOrigin origin,
                                                    std::string_view story_id, uint32_t start, uint32_t end,
                                                    const deck::TextStyle& style);
deck::DeckResult<deck::TextEdit> direct_insert_paragraph_break(deck::DeckState& deck, deck::EditOrigin origin,
                                                               std::string_view story_id, uint32_t index);

}  // namespace qp::requests
