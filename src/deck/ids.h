// The identifiers of a deck's records that callers above the deck name: slides, comments and
// table cells' stories, each made from where opening found the item, and the GUID a comment is
// saved under. (Those of shapes, their members' positions, their stories and paragraph marks:
// deck/layout.h.) Numbers are written in decimal without sign or leading zeros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qp::deck {

std::string slide_id_for(uint64_t position, uint32_t reference_id);           // "slide:{}:{}"
std::string table_cell_story_id(std::string_view shape_id, uint64_t row, uint64_t cell);
std::string comment_id_for(uint64_t position, std::string_view comment_id);     // "comment:{}:{}"

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" from the first 16 bytes of the SHA-256 of the text,
// upper-case hex: the same text always gives the same identifier. A comment made in the deck is
// saved under the GUID of its deck identifier.
std::string guid_from_text(std::string_view text);

}  // namespace qp::deck
