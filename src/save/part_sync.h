// The part synchroniser: a save model over the source package becomes the bytes of the new
// package.
//
// Phases, in order, all working through one PartStore and one parse budget of the limits the
// deck was opened under (a part the opening read must read again):
//   1. patched slides: the shape tree of each `Patched` slide is rewritten in its parsed part;
//      the timing, build and connector references to shapes that went are removed with them
//      (reference_prune.h); a part whose tree comes back equal keeps its bytes. A slide whose
//      shapes all stay in place is written from its bytes instead, with the same result
//      (slide_stream.h);
//   2. the new slide list, creating every `Added` slide (part, relationships, slide id) on the way;
//   3. deleted slides: their parts go, and so does every part that only they reached;
//   4. the presentation part, its relationships and "[Content_Types].xml" when the slide list
//      changed (the slide size, when it changed, is written into the presentation part too);
//   5. notes slides, created or updated;
//   6. comment and comment-author parts (comment_sync.h), written, patched or dropped;
//   7. relationships of kept parts that would point at a part the package no longer holds are
//      removed, so the package has no dangling internal relationship, and so are the hyperlinks
//      and other attributes of those parts that named them; "[Content_Types].xml" then loses the
//      Overrides of dropped parts and gains a content type for new relationship parts;
//   8. assembly: the source parts in archive order (dropped ones left out, rewritten ones with their
//      new bytes), then the added parts in the order they were first stored, written so that every
//      unchanged entry is copied byte for byte.
// Only parts that a phase changes are parsed. The first failure abandons the save.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/package.h"
#include "save/save_model.h"
#include "xml/limits.h"

namespace qp::save {

// A slide the save creates.
struct NewSlideEntry {
  std::string partPath;
  std::string relationshipId;  // "rId{n}" of the presentation part
  uint32_t id = 0;             // its sldId

  bool operator==(const NewSlideEntry&) const = default;
};

// Fails with "missing required PPTX part {}", the parse errors of the parts it re-reads (the
// budget among them), "could not write {}: {}" ("slide has no shape tree", "not a slide of this
// deck", "the slide id space is exhausted", "notes slide has no shape tree", and the shape
// writers' details) and "PPTX container error: {}".
Result<std::vector<uint8_t>, PptxParseError> deck_sync_into_parts(const model::PptxPackage& package,
                                                                  const SaveModel& model,
                                                                  const xml::ParseLimits& limits = {});

// One slide's part as the save writes it: its name and its bytes. Runs the slide phase of
// `deck_sync_into_parts` alone, so it fails as that phase fails for the slide, then takes out of
// the part what names the relationships `dangling` (those to slides the save leaves out), as
// the save's last phase does. The name of a new slide's part is one of its own, not the one the
// save gives it.
struct WrittenSlidePart {
  std::string partPath;
  std::vector<uint8_t> bytes;
};
Result<WrittenSlidePart, PptxParseError> slide_part_write(const model::PptxPackage& package, const SlideSave& slide,
                                                         const std::unordered_set<std::string>& dangling,
                                                         const xml::ParseLimits& limits = {});

// The changed road of saving, the one entry the deck's save calls once it found the deck differs
// from its source: `current` is the deck's snapshot, `baseline` the snapshot of the source
// package as opened, `package` the source package (with its parts and archive bytes), `limits`
// those the deck was opened under, `as_opened` as `package_write_model` takes it. Returns the
// new package's bytes; the save model's errors come back unchanged, a writer's failure as Write
// with the writer's text ("could not write PPTX: {}").
deck::DeckResult<std::vector<uint8_t>> save_changed_deck(const deck::DeckSnapshot& current,
                                                         const deck::DeckSnapshot& baseline,
                                                         const model::PptxPackage& package,
                                                         const xml::ParseLimits& limits = {},
                                                         const std::vector<bool>* as_opened = nullptr);

}  // namespace qp::save
