// A story read before, brought up to date by typing, held as the paragraphs the typing changed.
//
// Typing changes the characters of a paragraph or two and moves where every later paragraph
// starts; the story's other paragraphs, its id and its paragraphs' ids and order stay. The patch
// holds only what changed, so that proving the change looks at the changed paragraphs alone and
// a kept read held by nothing else is brought up to date in place: the changed paragraphs put in
// their slots, the later starts moved, nothing of the story copied or let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "deck/shared_parts.h"
#include "deck/snapshot.h"

namespace qp::deck {

struct StoryPatch {
  uint32_t length = 0;  // the story's units with the typing made
  // The paragraphs the typing changed, each by its place in the story, in story order. Each is
  // held alone until put in the story, in its own storage: a count kept of it by its address
  // (DeckWriteCounts::counted_in) names the paragraph the story then holds.
  std::vector<std::pair<size_t, std::shared_ptr<ParagraphSnapshot>>> paragraphs;
  // Where each paragraph started before the typing (the read before's starts, or measured), and
  // the units each edit added to its paragraph (negative where it removed), sorted by paragraph.
  std::shared_ptr<const ParagraphStarts> starts_before;
  std::vector<std::pair<size_t, int64_t>> growth;
  // Each paragraph's number by its id, where one was made or kept (the typing leaves the ids).
  std::shared_ptr<const ParagraphNumbers> numbers;
  // Where the typing added characters inside one run of the one paragraph it changed, keeping its
  // runs, none of them a line feed, a carriage return, a character written as a reference or one
  // that can make or part a "]]>", and not into an empty stretch between line feeds: the bytes
  // added (ParagraphCountBasis). 0 otherwise.
  uint64_t plain_bytes = 0;
};

}  // namespace qp::deck
