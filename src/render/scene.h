// The scene entry: one slide of a deck laid out into a DisplayList.
//
// The entry finds the slide's layout, master and theme in the package, works out the colour
// map, the background and the slide size, creates the slide's SceneBuilder, puts the
// background picture first, then walks the master's shapes, the layout's shapes (placeholders
// of both are only templates and never drawn by themselves) and the slide's shapes in that
// order. The first error of the walk ends the layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "deck/front/deck.h"
#include "model/package.h"
#include "render/display_list.h"
#include "render/scene_builder.h"

namespace qp::render {

// The slide, layout and master lookup is shared with the structured export.
using deck::find_layout_by_part_path;
using deck::SlideParts;

// Slide side in pixels: the EMU length rounded to whole points first (12192000 EMU -> 1280 px).
float scene_slide_pixels(int64_t emu);

// `parts`, when given, are the slide's source slide, layout and master as
// `find_layout_by_part_path` finds them (found here when not).
SceneResult<DisplayList> render_slide_display_list(const SceneEngine& engine, const model::PptxPackage& package,
                                                   const deck::RenderSnapshot& snapshot,
                                                   const deck::SlideParts* parts = nullptr);

// Why a deck's slide did not lay out: the deck's read of it (IndexOutOfRange past the last
// slide) or the layout itself.
using DeckSlideError = std::variant<deck::EditError, SceneError>;

// The slide at `position` of `deck` laid out against `engine`'s faces: the slide read for
// rendering, with its layout and master, then the scene.
Result<DisplayList, DeckSlideError> render_deck_slide(const SceneEngine& engine, deck::DeckState& deck,
                                                      uint64_t position);

}  // namespace qp::render
