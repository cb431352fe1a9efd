// The edits of a deck's slide list: insert an empty slide, delete a slide with its shapes,
// stories and comments, and move a slide to another position; and a slide's speaker notes. Each
// runs in one transaction under the deck's edit origin and makes every check before its first
// write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "deck/store/deck_handle.h"
#include "deck/edit_error.h"

namespace qp::deck {

// The slide an edit touched, with its position before and after (none where it did not exist).
struct SlideEdit {
  std::string slideId;
  std::optional<uint32_t> fromIndex;
  std::optional<uint32_t> toIndex;

  bool operator==(const SlideEdit&) const = default;
};

// A new slide "Slide {n + 1}" (n slides before it) at `index` (0..=n). A given layout must be the
// part path of one of the source package's slide layouts ("unknown slide layout {}"); without
// one the slide records the first layout of the first master in the master's own order (the
// one the save links it to), so the slide reports its layout at once. The slide id is taken
// after the layout check, so an index refusal still uses up a counter value.
DeckResult<SlideEdit> deck_insert_slide(DeckState& deck, EditOrigin origin, uint32_t index,
                                        const std::optional<std::string>& layout);
// Removes the slide from the order, its record, its top-level shapes with their groups' members
// and stories, and the comments anchored on it.
DeckResult<SlideEdit> deck_delete_slide(DeckState& deck, EditOrigin origin, std::string_view slide_id);
// Moves the slide to `index` (0..n-1); the index is checked before the slide is looked up.
DeckResult<SlideEdit> deck_move_slide(DeckState& deck, EditOrigin origin, std::string_view slide_id, uint32_t index);

// Replaces the slide's "notes"; an undo barrier before and after the transaction keeps the
// edit out of its neighbours' undo steps.
DeckStatus deck_set_slide_notes(DeckState& deck, EditOrigin origin, std::string_view slide_id, std::string_view notes);

}  // namespace qp::deck
