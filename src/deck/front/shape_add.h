// The edits that add and remove top-level shapes of a slide and place them: a text box with its
// own story, a preset shape with its default adjust values, removal of a shape with its group
// members and stories, and moving or resizing a shape's box. Each checks its values before it
// takes identifiers or opens its one transaction under the deck's edit origin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "deck/store/deck_handle.h"
#include "deck/edit_error.h"
#include "deck/front/shape_edit.h"
#include "deck/snapshot.h"

namespace qp::deck {

// A shape added or removed: its slide, its id and its position in the slide's top-level order.
struct ShapeOrderEdit {
  std::string slideId;
  std::string shapeId;
  uint32_t index = 0;

  bool operator==(const ShapeOrderEdit&) const = default;
};

// A rectangle with no fill holding one story of one paragraph (the text in the style, then a
// mark), appended on top of the slide. Ids: the shape, "story:{shape}:0", then the paragraph.
DeckResult<ShapeOrderEdit> deck_add_text_box(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                             const ShapeRect& box, std::string_view name, std::string_view text,
                                             const TextStyle& style);
// A preset shape (a name the geometry library draws) with the preset's default adjust values
// and a solid fill of `fill` or an explicit "none" fill, appended on top of the slide.
DeckResult<ShapeOrderEdit> deck_add_shape(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                          std::string_view geometry, const ShapeRect& box,
                                          const std::optional<std::string>& fill, std::string_view name);
// Removes a top-level shape with its members at every depth and their stories, and every entry
// of the slide's order naming it; the index is its position among the live, distinct entries.
DeckResult<ShapeOrderEdit> deck_remove_shape(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                             std::string_view shape_id);
// Sets the top-left corner, or the size, of a top-level shape; an inherited placeholder box is
// written into the record first, so the edit starts from the box the shape is drawn with.
DeckResult<TransformEdit> deck_move_shape(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                          std::string_view shape_id, int64_t x, int64_t y);
DeckResult<TransformEdit> deck_resize_shape(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                            std::string_view shape_id, int64_t width, int64_t height);

}  // namespace qp::deck
