// The parsed shape trees of very large slides are not kept after opening. Opening parses every
// slide into the package, builds the document from it and checks it; after that, the document
// as opened is read from the document and the package's parts, layouts and masters alone, and
// the slides' shape trees (with their source records) are needed again only by a change, a save,
// an export or a render. Those take the package through `deck_source`, which reads the released
// trees again from the package bytes (kept compressed for the deck's life) the first time.
#pragma once

#include <cstddef>
#include <memory>

#include "model/package.h"
#include "xml/limits.h"

namespace qp::deck {

struct DeckState;
struct ReleasedSlideShapes;

// Slides whose parts hold this many bytes of XML in all have their shape trees released.
inline constexpr size_t kSlideXmlBytesParsedKept = 16u << 20;

// Empties the shape tree and source records of each slide of `package` (read from its source
// bytes) that reading the document as opened does not consult, when the package's slide parts
// hold at least `min_bytes` of XML; returns what reads them again, or null when none was
// released. A slide is kept whole when one of its shapes is a placeholder without a size of its
// own (a read looks for its transform in the slide's tree).
std::shared_ptr<ReleasedSlideShapes> deck_release_slide_shapes(model::PptxPackage& package,
                                                               const xml::ParseLimits& limits,
                                                               size_t min_bytes = kSlideXmlBytesParsedKept);

// The package the deck was opened from, every slide's shape tree present (read again when
// opening released them); null for a deck without one.
const model::PptxPackage* deck_source(const DeckState& deck);
// The package as the deck holds it: released slides have empty shape trees. Only for reads of
// the document as opened, which take from the package's slides their parts, names, notes and
// layout links, and never their shapes.
const model::PptxPackage* deck_source_as_held(const DeckState& deck);

}  // namespace qp::deck
