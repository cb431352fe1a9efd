// What the deck's save writes, counted as opening counts it against its limits (paragraphs, runs,
// XML events, text bytes), so that an edit, batch or peer update that would make a file that does
// not open again under the limits the deck was opened with is refused.
//
// The deck as opened holds opening's own counts over every part. Each story a change reaches is
// counted as the change leaves it and as the deck held it before; the difference moves the deck's
// counts when the change is adopted and is dropped when it is taken back. A story's count is kept
// once made, and a keystroke's change counts only the paragraphs it rewrote, so the check costs
// in proportion to the change, not the deck.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "deck/edit_error.h"
#include "xml/limits.h"

namespace qp::deck {

struct ChangeReach;
struct DeckState;
struct ParagraphSnapshot;
struct StorySnapshot;

// What the save writes for text at the least: each paragraph an element, each line feed a break
// (a run), each stretch of characters between them a run of its own, each of them at least a
// start and an end event, and the characters of a run at least one text event (markup characters
// may go in a CDATA section, which is one).
struct WriteCounts {
  uint64_t paragraphs = 0;
  uint64_t runs = 0;
  uint64_t events = 0;
  uint64_t text_bytes = 0;

  void add_run(std::string_view text);
  void add_paragraph(const ParagraphSnapshot& paragraph);
  WriteCounts& operator+=(const WriteCounts& other);
  // Takes `other` away, stopping at zero.
  WriteCounts& operator-=(const WriteCounts& other);

  // The first limit of `limits` these counts go beyond, or null.
  const char* excess(const xml::ParseLimits& limits) const;
  // The count the limit named by `excess` measures.
  uint64_t measure(std::string_view limit) const;

  bool operator==(const WriteCounts&) const = default;
};

// Every paragraph of the story counted.
WriteCounts write_counts_of_story(const StorySnapshot& story);

// The deck's counts: the whole save's, and each story's a change reached as the deck holds it;
// beside them, while a change is being proven, the stories it reached.
struct DeckWriteCounts {
  // The whole save; none for a deck whose opening counted nothing (one not read from bytes).
  std::optional<WriteCounts> total;
  std::unordered_map<std::string, WriteCounts> stories;

  struct Staged {
    WriteCounts now;
    std::optional<WriteCounts> before;  // as the deck held the story, where known
  };
  std::unordered_map<std::string, Staged> staged;
  // The whole save with the staged stories, once proven within the limits.
  std::optional<WriteCounts> staged_total;
  // What the change being proven reached, while it is: only its stories are counted.
  std::shared_ptr<const ChangeReach> reach;

  void drop_staged() {
    staged.clear();
    staged_total.reset();
    reach.reset();
  }
};

// Counts the story as a change being proven leaves it; `before`, when given, is the story as the
// deck held it (paragraphs in the same storage as its own are not counted again).
void deck_stage_story_count(DeckWriteCounts& counts, const StorySnapshot& story, const StorySnapshot* before);

// The deck's save with the stories the proof counted (those of `counts.reach`, what the change
// reached) must stay within the limits the deck was opened with: else the change is refused,
// naming the limit and the story that grew most in it. Kept for the adoption when it passes.
DeckStatus deck_prove_write_counts(DeckState& deck);

// Makes room for the counts a proven change adopts, so that adopting them needs no memory: may
// fail for want of it, leaving the deck's counts as they stand.
void deck_reserve_write_counts(DeckState& deck);

// The change is adopted: the deck's counts become the proven ones (`reach`, where known, names
// the stories an unproven change reached, whose kept counts are dropped).
void deck_adopt_write_counts(DeckState& deck, const ChangeReach* reach);

}  // namespace qp::deck
