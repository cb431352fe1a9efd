// A slide of the live deck as its save writes it and a reopening of that save reads it.
//
// The deck's stories and shape records hold less than the parts they were read from (a story
// keeps characters, nine run attributes and per paragraph its alignment, level and bullet; field
// types, hyperlinks, the other paragraph properties and end-of-paragraph properties stay in the
// part). The save joins the two back into a part; reading that part again gives the one model of
// the slide that the saved deck shows. Whoever draws the live deck takes the slide from here, so
// that it draws what the save will show rather than a reading of its own.
//
// The slide phase of the save runs for this one slide alone: its cost follows the slide, not the
// deck.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "deck/front/deck.h"
#include "model/slide_parts.h"

namespace qp::save {

struct SlideAsSaved final : deck::SlideDerived {
  // Whether the save writes the slide anew; the members below are empty when not.
  bool written = false;
  // The slide's relationships to slides the save leaves out, whose references the save takes out
  // of the part: the slide is written anew for them even when nothing else of it changed.
  std::unordered_set<std::string> dangling;
  // The written part read back: the source slide's own members (background, colour map, ...)
  // with the written shape tree, or, for a slide the deck made, the members its new part gives.
  model::Slide slide;
  // Its shapes as a reopening reads them, under the live deck's shape and story ids, pictures
  // whose bytes only the deck holds still naming them.
  deck::ShapeList shapes;
};

// The slide `live` (the slide the deck keeps) as its save writes it, kept beside it until a
// change reaches it or the slides it links to change. Null when the slide shows its source slide
// as opened and links to no slide the save leaves out (the package's slide is what the save
// keeps), and when the save would not write it (no source bytes, a writer's
// refusal, a part that does not read back as the live slide's shapes): the caller then draws the
// live read.
std::shared_ptr<const SlideAsSaved> deck_slide_as_saved(deck::DeckState& deck, const deck::SlideSnapshot& live);

}  // namespace qp::save
