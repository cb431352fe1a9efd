// What a package reads as once written into a deck, computed from the package model alone,
// without a document: the snapshot the deck reports for a source shape, a source slide's shapes
// and a text body's story right after opening. Saving compares the live deck with these to tell
// what changed; the proof asks them whether a value is the one opening gave a shape.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "deck/edit_error.h"
#include "deck/snapshot.h"
#include "model/package.h"
#include "model/text.h"
#include "model/theme.h"

namespace qp::deck {

// The snapshot of one source shape as the deck reports it after opening (inherited transforms
// left to the caller). `position` is the shape's position text ("3", "3.1").
DeckResult<ShapeSnapshot> baseline_shape_snapshot(std::string_view slide_id, std::string_view position,
                                                  const model::ShapeNode& node, const model::Theme* theme);

// The members of one source shape that its save writes as the shape's properties, as the deck
// reports them after opening, read into `into` (its kind always; the rest of it left as it is):
// those `which` names of its box with rotation and flips, its geometry with its adjust values,
// its fill and its outline.
struct BaselineProperties {
  bool box = true;
  bool geometry = true;
  bool fill = true;
  bool outline = true;
};
DeckStatus baseline_shape_properties(const model::ShapeNode& node, BaselineProperties which, ShapeSnapshot& into);

// The top-level shapes of one source slide with their inherited transforms.
DeckResult<ShapeList> baseline_slide_shapes(const model::PptxPackage& package, size_t slide_index,
                                            std::string_view slide_id);
// The same for a slide model read from a part of its own (one the package need not hold), its
// theme, layout and master taken from the package as for a slide of it.
DeckResult<ShapeList> baseline_slide_shapes(const model::PptxPackage& package, const model::Slide& slide,
                                            std::string_view slide_id);

// The story snapshot a text body of the package has once written: equal adjacent runs of one
// paragraph merge as the text merges them.
DeckResult<StorySnapshot> story_snapshot_from_text_body(std::string_view story_id,
                                                        const std::vector<model::TextParagraph>& paragraphs,
                                                        const model::Theme* theme);

}  // namespace qp::deck
