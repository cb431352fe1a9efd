// The identifiers of a deck's records that callers above the deck name: slides, comments and
// the stories of shapes, each made from where opening found the item, and the GUID a comment is
// saved under. (Those of shapes, their members' positions and paragraph marks: deck/store/layout.h.)
// Numbers are written in decimal without sign or leading zeros.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qp::deck {

std::string slide_id_for(uint64_t position, uint32_t reference_id);           // "slide:{}:{}"

// The stories of a shape: its text body, "story:{shape}:0", and the cells of its table,
// "story:{shape}:table:{row}:{column}". These and the readers below are the one grammar of story
// ids: each reader takes exactly the ids these make.
std::string shape_story_id(std::string_view shape_id);
std::string table_cell_story_id(std::string_view shape_id, uint64_t row, uint64_t cell);
struct StoryCell {
  uint64_t row = 0;
  uint64_t column = 0;
  bool operator==(const StoryCell&) const = default;
};
// Where in the shape `shape_id` the story `story_id` sits: no cell for its text body, else the
// table cell. None when the id is no story of that shape.
struct StoryInShape {
  std::optional<StoryCell> cell;
};
std::optional<StoryInShape> story_in_shape(std::string_view story_id, std::string_view shape_id);
// The shape a story id names (none for any other text). A shape's id holds no ":table:", so a
// story id reads one way only.
std::optional<std::string_view> story_shape_id(std::string_view story_id);
std::string comment_id_for(uint64_t position, std::string_view comment_id);     // "comment:{}:{}"

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" from the first 16 bytes of the SHA-256 of the text,
// upper-case hex: the same text always gives the same identifier. A comment made in the deck is
// saved under the GUID of its deck identifier.
std::string guid_from_text(std::string_view text);

}  // namespace qp::deck
