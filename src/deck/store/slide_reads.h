// How the deck fills the slides it keeps between changes (deck/store/read_cache.h): a slide read with
// the records its read touched, slides kept as read, and a kept slide read again in the stories a
// change reached.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "deck/store/deck_state.h"
#include "deck/edit_error.h"
#include "deck/store/read_cache.h"
#include "deck/snapshot.h"
#include "deck/store/story_typing.h"

namespace qp::deck {

// Reads one slide as the deck snapshot does, with the records the read touched.
DeckResult<DeckReadCache::Slide> deck_read_slide_entry(const DeckState& deck, const std::string& slide_id);

// Keeps slides read at the deck's current state (outside any transaction), as a read would.
void deck_keep_read_slides(DeckState& deck, std::vector<SlideSnapshot> slides);

// A kept slide read again after a change that reached, of the records it read, only some of its
// stories: the kept snapshot with those stories read again, failing as a whole read fails on
// them ("missing story {}" or the story checks). Stories in `typed` (changed only in their
// characters, proven well formed) are brought up to date from their kept read where the edits
// were placed, and read again where not.
// `base`, when given, is a copy of the kept snapshot to read into in its place (taken over);
// `changed`, when given, is set when a story read differs from the one it replaces.
DeckResult<DeckReadCache::Slide> deck_reread_slide_stories(
    const DeckState& deck, const DeckReadCache::Slide& kept, const RecordIds& stories,
    const std::unordered_map<std::string, TypedStory>* typed = nullptr, SlideSnapshot* base = nullptr,
    bool* changed = nullptr);

// Where the slide shows each of its stories (DeckReadCache::Slide::story_paths); none for a slide
// of more stories than such an index is kept for.
std::shared_ptr<const StoryPaths> deck_story_paths_of(const SlideSnapshot& slide);

// The same read left to be made as the cache keeps it (DeckReadCache::Slide::replaced): the kept
// snapshot, with the stories read again or brought up to date beside it and where each goes.
// None where a story lies deeper in groups than a replacement names: the read is then made now.
DeckResult<std::optional<DeckReadCache::Slide>> deck_slide_stories_replaced(
    const DeckState& deck, const DeckReadCache::Slide& kept, const RecordIds& stories,
    const std::unordered_map<std::string, TypedStory>* typed);
// The same, found by walking the kept snapshot's shapes: the replacements in the order the
// shapes show their stories (each shape's own before its children's), the order in which
// deck_reread_slide_stories reads them and a proof of the slide's stories meets them. A story
// read again fails as it fails there.
DeckResult<std::optional<DeckReadCache::Slide>> deck_slide_stories_replaced_in_order(
    const DeckState& deck, const DeckReadCache::Slide& kept, const RecordIds& stories,
    const std::unordered_map<std::string, TypedStory>* typed);
// Whether the story `one` puts in place of `was` (the story at its place in the snapshot the
// replacement was made from) reads otherwise than `was`.
bool deck_replacement_differs(const StorySnapshot& was, const StoryReplacement& one);

// A kept slide read again after a change that reached some of the shape records or stories it
// read but not its slide record: the top-level shape trees holding a reached record read again
// as a whole read reads them, the others shared with the kept read. None where that cannot
// stand for a whole read (its live top-level shapes are not those kept, or a read fails): the
// slide is then read whole, which fails as it fails.
std::optional<DeckReadCache::Slide> deck_reread_slide_shapes(const DeckState& deck, const DeckReadCache::Slide& kept,
                                                             const ChangeReach& reach);

}  // namespace qp::deck
