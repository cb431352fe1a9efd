// The identifiers of a deck's records: slides, shapes and their group members, stories,
// comments and paragraph marks, each made from where opening found the item. Numbers are
// written in decimal without sign or leading zeros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qp::deck {

std::string slide_id_for(uint64_t position, uint32_t reference_id);           // "slide:{}:{}"
std::string shape_id_for(std::string_view slide_id, std::string_view position);  // "{}:shape:{}"
std::string child_position_text(std::string_view parent, uint64_t index);      // "{}.{}"
std::string shape_story_id(std::string_view shape_id);                         // "story:{}:0"
std::string table_cell_story_id(std::string_view shape_id, uint64_t row, uint64_t cell);
std::string comment_id_for(uint64_t position, std::string_view comment_id);     // "comment:{}:{}"
std::string paragraph_id_for(std::string_view story_id, uint64_t position);     // "para:{}:{}"

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" from the first 16 bytes of the SHA-256 of the text,
// upper-case hex: the same text always gives the same identifier. A comment made in the deck is
// saved under the GUID of its deck identifier.
std::string guid_from_text(std::string_view text);

}  // namespace qp::deck
