// Stories a transaction changed only in their characters, and their reads brought up to date
// without reading them again.
//
// A transaction that adds characters to a story's text or removes characters from it, and
// changes nothing else of the story (no formatting mark, no paragraph mark or its members, no
// other embed, not the text record itself), leaves the story's paragraphs and the bounds of its
// runs where they were: reading it again changes only the characters of its runs. A story that
// was well formed before stays well formed exactly when every added character lies left of a
// unit that was there before, since the last unit of a well-formed story is its final mark and
// the change removed no mark. That is found by looking right of each added character.
//
// Where each change lies in the story as it was read before is found by walking from the change
// to the paragraph mark on its left (which the read before places by the paragraph's id) or to
// the nearer end of the text, and which run added characters join by their neighbours: the run
// of characters that were there before on their left, else on their right. Both cost what the
// change and its distance from that mark or end cost, not what the story holds; a change
// farther than a bound, or one these rules cannot place, is left to a whole read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crdt/branch.h"
#include "crdt/content.h"
#include "crdt/transaction.h"
#include "deck/store/change_reach.h"
#include "deck/store/read_cache.h"
#include "deck/store/story_patch.h"
#include "deck/snapshot.h"

namespace qp::deck {

// One change of a story's characters, in UTF-16 units of the story as it was before.
struct TypedEdit {
  // Units before the edit: counted from the story's start, or, where `after_mark` is set, from
  // the unit after that paragraph mark (one that was there before), so that a change is placed by
  // a walk to the paragraph mark on its left rather than to an end of a long story. The read
  // before tells where the mark lies.
  uint64_t offset = 0;
  uint64_t removed = 0;  // units removed from `offset`
  // Characters added at `offset`, as UTF-8, and their UTF-16 units: viewed where the document's
  // items hold them (while the document does not change), or in their story's `joined` where
  // they lie in several items.
  std::string_view added;
  uint64_t added_units = 0;
  // Which run added characters join: the one holding unit offset - 1, or the one holding unit
  // `offset`.
  bool joins_left = true;
  // Added characters with a formatting mark or a paragraph mark (or the text's end) on both
  // sides make a run of their own at `offset`, in the paragraph holding that unit. Its style is
  // the style of the run holding the unit `style_back` units before `offset` (none: no
  // attributes), with `formats` (the formatting marks between that run and the characters, in
  // text order) set in turn.
  bool own_run = false;
  std::optional<uint64_t> style_back{};
  std::vector<crdt::ContentFormat> formats{};
  // Characters typed inside a run with formatting marks of their own around them (a keystroke
  // styled apart from the run): they make a run of their own that splits the run at `offset`,
  // styled as that run with `formats` set in turn; `closing` (the marks after the characters)
  // sets the style back to the run's, as the rest of it reads.
  bool splits = false;
  std::vector<crdt::ContentFormat> closing{};
  const crdt::Item* after_mark = nullptr;  // see `offset`
  // A hold on the item's bytes where a long addition lies in one item: the read made of it views
  // them there instead of copying them (null otherwise).
  std::shared_ptr<const void> held{};
};

// A story the transaction changed only in its characters, proven well formed. `placed` when
// every change was placed: then `edits` bring its earlier read up to date.
struct TypedStory {
  bool placed = false;
  uint64_t length_before = 0;  // the story's units before the transaction
  std::vector<TypedEdit> edits;
  // The added characters of edits whose characters lie in several items, one after another
  // (held apart so that moving the story leaves the edits' views where they were; shared with
  // the reads that view a long edit's characters here). Not changed once the edits are placed.
  std::shared_ptr<std::string> joined{};
};

// Of `candidates` (ids of stories in `stories`, each well formed before the transaction, and
// read), those the transaction changed only in their characters and that stay well formed. A
// story whose proof would take long is left out: a whole read decides it. The edits view
// characters the document's items hold: they serve until the document changes.
std::unordered_map<std::string, TypedStory> stories_typed_well_formed(
    crdt::Transaction& txn, const crdt::Branch& stories, const std::unordered_set<std::string>& candidates);
// The same with the candidates those of `reach` (the transaction's reach as it stands,
// deck_change_reach) that `cache` reads (a kept read was well formed), asked one story at a time.
std::unordered_map<std::string, TypedStory> kept_stories_typed(crdt::Transaction& txn, const crdt::Branch& stories,
                                                               const ChangeReach& reach, const DeckReadCache& cache);

// The one story a transaction changed, where it changed nothing else and only added characters
// to that story's text (no removal, no formatting or paragraph mark, no other embed, not the
// story's record), with how they were typed: what stories_typed_well_formed finds for that story,
// had it been the one candidate. None where the transaction did anything else, or the story is
// not proven to stay well formed (if it was before). `key` is the story entry's key as the
// document interns it.
struct TypedAlone {
  const std::string* key = nullptr;
  TypedStory typed;
};
// `added`, when given, is the transaction's only change, which the caller knows: it added that one
// struct and nothing else (integrating a lone item), so the transaction's changes need no walk.
std::optional<TypedAlone> story_typed_alone(crdt::Transaction& txn, const crdt::Branch& stories,
                                            const crdt::Item* added = nullptr);

// The story read before with the edits made, as reading it again gives it; none where the read
// before does not show every unit of the story (an embed that is not a mark) or an edit falls
// between the halves of a surrogate pair. (Texts hold whole characters only, so no edit pairs up
// halves that a read showed as U+FFFD.)
std::optional<StorySnapshot> story_snapshot_typed(const StorySnapshot& before, const TypedStory& typed);
// The same as the paragraphs the edits change (story_patch.h): story_patched(before, patch) is
// what story_snapshot_typed gives.
std::optional<StoryPatch> story_patch_typed(const StorySnapshot& before, const TypedStory& typed);

// `before` with `patch` (made from it) made, `before` left as it was.
StorySnapshot story_patched(const StorySnapshot& before, StoryPatch patch);
// Makes `patch` (made from the story as it is) in `story` itself: the changed paragraphs put in
// their slots and the later starts moved where nothing else holds them, else in copies.
void story_patch_in_place(StorySnapshot& story, StoryPatch patch);

}  // namespace qp::deck
