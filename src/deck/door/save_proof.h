// What saving relies on, proven on the slides a change leaves: the one rule that a peer's update
// must pass before the deck keeps it, however it is proven (on its reach, on the whole deck,
// held and adopted later). Saving writes each slide from its source part and each shape from its
// source element, found by what opening recorded; it writes a story into the shape whose id the
// story's id names. So:
// - a slide reads with the part paths `slide_part_paths` gives it whatever its record holds (the
//   part and layout opening wrote it from; none and one of the package's layouts for a slide made
//   later), so no slide record can address a part the package does not give it;
// - a shape opening wrote stays where opening put it (its slide, and its group or the slide's
//   own list) and keeps its source id, its kind and its media part; a shape made later is one
//   the save can write new (a preset shape, or a picture with its image data);
// - a shape lists only its own stories (its text body, its table cells), and no shape or story
//   is listed twice;
// - a shape opening wrote lists the stories opening gave it (its text body, one per table
//   cell), since the save writes the text into the element's own bodies;
// - on the records the change reached, the values the writer cannot write (a fill it has no
//   form for, a fill or an outline on a graphic frame, adjust values on a shape without preset
//   geometry)
//   are refused unless the deck held them before;
// - a value the save writes into an attribute (a run's font family, a shape's name, the name of
//   a slide made later) fits the
//   attributeBytes limit the deck was opened with, so that the save reopens under it.
// Required members are the snapshot read's: a slide that lacks one does not read, so it never
// comes here.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "crdt/branch.h"
#include "deck/store/change_reach.h"
#include "deck/store/deck_state.h"
#include "deck/edit_error.h"
#include "deck/snapshot.h"
#include "deck/store/story_patch.h"
#include "deck/store/write_counts.h"
#include "model/package.h"
#include "xml/limits.h"

namespace qp::deck {

// Each shape record of a deck as it read before a change: its read where it read whole, none
// where it did not.
using ShapeReadsBefore = std::unordered_map<std::string, std::optional<ShapeSnapshot>>;

// What the deck held before the change, as the proof asks it: a value the save cannot write
// passes on a shape that held the same value before, so a deck's own content never fails. The
// shape before is found in what the road keeps of the deck before the change: the slide being
// proven as it read before (`slide`), else each shape record as it read before (`records`).
// Where the change's reach is given, a shape record it did not reach holds what it held, on
// whichever slide it reads now.
struct HeldBefore {
  const SlideSnapshot* slide = nullptr;
  const ShapeReadsBefore* records = nullptr;
  const ChangeReach* reach = nullptr;

  // The shape as the deck held it before the change; null when it held none.
  const ShapeSnapshot* shape(const ShapeSnapshot& now) const;
  // Whether the deck held `now`'s value of `member` ("fillJson", "outlineJson", "adjustJson" or
  // "name") before the change (`deck_shape_member_held`).
  bool held(const ShapeSnapshot& now, const char* member) const;
};

struct SaveProof {
  const model::PptxPackage& package;  // the package the deck was opened from
  const crdt::Branch* shapes = nullptr;  // the "pptx:shapes" root after the change
  // The records the change reached; null when it may have reached any.
  const ChangeReach* reach = nullptr;
  // The deck before the change; a road proving slide by slide sets `before.slide` for each.
  HeldBefore before;
  // Shape and story ids seen so far, over every slide proven with this object.
  std::unordered_set<std::string> shown_shapes;
  std::unordered_set<std::string> shown_stories;
  // The limits the deck was opened with: what its save must reopen under.
  const xml::ParseLimits* limits = nullptr;
  // Where each story proven is counted into the deck's whole save; null when not counted.
  DeckWriteCounts* counts = nullptr;
};

// The proof of what `deck` saves as a change leaves it, `shapes` being its "pptx:shapes" root then:
// against the package it was opened from and the limits it was opened with, each story proven
// counted into `counts` (none: not counted). The road sets what it knows of the reach and of the
// deck before.
SaveProof deck_save_proof(const DeckState& deck, const crdt::Branch* shapes, DeckWriteCounts* counts);

// Whether `was` (the shape as the deck held it) holds the same value of `member` as `now`.
bool deck_shape_member_held(const ShapeSnapshot& was, const ShapeSnapshot& now, std::string_view member);

// `deck_attribute_limit_excess` (deck/store/write_counts.h) tells whether a value the save
// writes as an attribute fits.

// `deck_check_attribute_fits` (deck/front/text_edit.h) makes the same check of a value a single edit writes.

// InvalidDeckState "{record} member {member}: {why}" naming the first thing the save could not
// rely on.
DeckStatus deck_prove_slide_saveable(SaveProof& proof, const SlideSnapshot& slide);

// The one part of the proof that a change of a story's characters alone can reach: the bullets of
// its paragraph marks, when the change reached the story. On a slide whose slide and shape records
// a change left alone, the rest holds as it held before.
// `before`, when given, is the story as the deck held it before the change (so proven then):
// paragraphs held in the same storage as its own are as they were and are not looked at again.
DeckStatus deck_prove_story_saveable(const SaveProof& proof, const StorySnapshot& story,
                                     const StorySnapshot* before = nullptr);
// The same for the story `before` (as the deck held it) brought up to date by `patch`: only the
// paragraphs the patch changes are looked at.
DeckStatus deck_prove_story_patch_saveable(const SaveProof& proof, const StorySnapshot& before, const StoryPatch& patch);
// The same for a change known to have reached the story, under `limits` (none: no limits) with
// `counts` the deck's save counts; `reached`, where given, a reach the story was found in.
DeckStatus deck_prove_story_patch_saveable(const xml::ParseLimits* limits, DeckWriteCounts* counts,
                                           const StorySnapshot& before, const StoryPatch& patch,
                                           const ChangeReach* reached = nullptr);

// The same over every story of the slide's shapes, groups included: the whole proof of a slide
// whose slide and shape records the change left alone and whose reached stories it changed only
// in their characters.
// `before`, when given, is the slide as the deck held it before the change, with the same
// shapes: each story is proven beside its read there.
DeckStatus deck_prove_slide_stories_saveable(const SaveProof& proof, const SlideSnapshot& slide,
                                             const SlideSnapshot* before = nullptr);

// What the save writes of the shape's properties, counted into the deck's whole save when the
// change reached the shape (deck_stage_shape_count): part of every proof of a shape, and made of
// a reached shape that no listed slide shows, which a later change may list again as it is.
DeckStatus deck_count_shape_properties(const SaveProof& proof, const ShapeSnapshot& shape);

// The part of the proof that a change of a shape's box members alone can reach: the shape's
// values, when the change reached it. On a slide whose slide record a change left alone and
// whose shape records it changed only in their box members, the rest holds as it held before.
DeckStatus deck_prove_shape_values_saveable(SaveProof& proof, const ShapeSnapshot& shape);

}  // namespace qp::deck
