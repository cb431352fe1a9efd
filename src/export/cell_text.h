// The text of a table's cells as the deck holds it. A graphic frame's table record keeps the
// cell bodies it was opened with; the cells' text lives, and is edited, in their stories.
#pragma once

#include <optional>

#include "deck/front/deck.h"
#include "model/shape_tree.h"

namespace qp::exporting {

// The shape's graphic-frame content with each table cell's paragraphs read from the cell's
// story (body properties, list styles, fills and borders stay the record's); none when the
// shape holds no table. A paragraph keeps its alignment, level and bullet; a run its text,
// with each line feed as a line break, and the formatting the story gives it.
std::optional<model::GraphicFrameData> graphic_with_story_cells(const deck::ShapeSnapshot& shape);

}  // namespace qp::exporting
