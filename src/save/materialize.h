// Saving a deck: the live deck back to the bytes of a PPTX package.
//
// Two roads. When the deck, read from its collaborative document, equals what its source
// package shows right after opening (the source snapshot), the source parts are written again
// as they are, so that every entry of the output is the very entry of the source archive. A deck
// that no transaction changed since its opening takes that road without being read or compared.
// Any other deck takes the changed road, which rewrites only what changed, reading the parts it
// changes under the limits the deck was opened with.
//
// The routine only reads the document: no transaction writes, the undo history and the version
// token stay as they were.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "deck/front/deck.h"
#include "model/package.h"

namespace qp::save {

// The Write texts of the refusals before anything is compared.
inline constexpr const char* kNoSourceBytes =
    "this session carries no source file bytes; open it from the file, or from the update plus the source file, "
    "to save";
// Filled with "baseline" or "spacing".
std::string pending_source_message(std::string_view attribute);

// The snapshot that a deck opened from `package` and never edited reports: slides in package
// order with the shapes as opened, the slide size as the document stores it, the comments that
// lie on a slide with their effective parents, in the deck's comment order. A slide whose id
// `as_opened` names (the deck's read of it, which no change reached since opening, shows it as
// opened) is not read from the package: it stands in the snapshot as its id alone, the caller
// holding its content there. One that `opening_reads` names is copied from there (the opening's
// read of it) instead of being read from the package.
using OpenedSlides = std::unordered_map<std::string_view, const deck::SlideSnapshot*>;
deck::DeckResult<deck::DeckSnapshot> deck_source_snapshot(const model::PptxPackage& package,
                                                          const OpenedSlides* as_opened = nullptr,
                                                          const OpenedSlides* opening_reads = nullptr);

// The package bytes of the deck, or the first failure: no source bytes, restored text that
// still needs the source file, a snapshot error, or a writer's failure as Write.
deck::DeckResult<std::vector<uint8_t>> deck_materialize_and_save(const deck::DeckState& deck);

}  // namespace qp::save
