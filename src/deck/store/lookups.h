// Lookups in the deck document: roots by name, slide and shape records, a slide's top-level
// shape order, and the readers of a slide header, a slide's notes and a whole shape subtree.
// What a slide read takes from the package model is in slide_parts.h.
//
// Shape trees are read with a nesting limit of 128 levels and a cycle check, so a damaged or
// hostile document cannot make a reader recurse without end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "crdt/doc.h"
#include "crdt/struct_store.h"
#include "crdt/transaction.h"
#include "deck/store/change_reach.h"
#include "deck/edit_error.h"
#include "deck/limits.h"
#include "deck/slide_parts.h"
#include "deck/snapshot.h"
#include "model/package.h"
#include "model/theme.h"

namespace qp::deck {

// A root by name, never created: "missing {}".
DeckResult<crdt::Branch*> deck_root(const crdt::Doc& doc, std::string_view name);
// "missing slide order".
DeckResult<crdt::Branch*> deck_slide_order(const crdt::Doc& doc);
// The slides of the deck in slide order, read leniently so that decks which received the same
// changes show the same slides: string entries that name a slide record (a map), each id once
// at its first entry. An entry without a record (the slide was deleted while a peer moved it)
// and a repeated id (the slide was moved on two decks at once) are skipped.
DeckResult<std::vector<ListedSlide>> deck_listed_slides(const crdt::Doc& doc);
// The slide's record; SlideNotFound when absent or not a map.
DeckResult<crdt::Branch*> deck_slide_map(const crdt::Doc& doc, std::string_view slide_id);
// The shape's record; ShapeNotFound when absent or not a map.
DeckResult<crdt::Branch*> deck_shape_map(const crdt::Doc& doc, std::string_view shape_id);
// The decoded bytes of a picture the deck holds but the package does not yet (the shape's
// pending media): "pending media was not found" when the shape has none, "invalid pending image
// data: ..." when they do not decode.
DeckResult<std::vector<uint8_t>> deck_pending_media_bytes(const crdt::Doc& doc, std::string_view shape_id);
// The slide's "shapes" array; none when the member is absent or of another type, and the slide
// then holds no shapes (as its save writes it).
crdt::Branch* deck_slide_shape_order(const crdt::Branch* slide_map);
// The same for an edit that adds to it: a slide without one is given an empty list.
DeckResult<crdt::Branch*> deck_slide_shape_order_for_edit(crdt::Transaction& txn, crdt::Branch* slide_map);
// The slide exists and reads the shape on its top level (`deck_live_shape_ids`; group members do
// not count).
DeckStatus deck_require_top_level_shape(const crdt::Doc& doc, std::string_view slide_id, std::string_view shape_id,
                                        const model::PptxPackage* package);
// The top-level shapes of slide `slide_id` as its order lists them: string entries that name a
// shape record, first occurrence of each, and a shape opening wrote only on its own slide's top
// level (`shape_listed_at_home`; none without an order).
DeckResult<std::vector<std::string>> deck_live_shape_ids(const crdt::Doc& doc, const crdt::Branch* order,
                                                         const model::PptxPackage* package,
                                                         std::string_view slide_id);
// The shape's "graphicJson" when it is a string.
DeckResult<std::optional<std::string>> deck_shape_graphic_json(const crdt::Doc& doc, std::string_view shape_id);

// The slide size the deck reads from the meta map: "widthEmu" and "heightEmu", each when it is an
// integer-valued number from 1 to 10^15 (the sizes a presentation part holds), else the
// package's own, which the save then leaves in the file as it was.
std::pair<int64_t, int64_t> deck_read_slide_size(const crdt::Branch* meta, const model::PptxPackage& package);

// "missing slide {}" when the entry is absent or not a map (InvalidDeckState, not SlideNotFound).
// `contexts`, when given, keeps what the read takes from the package per part path.
DeckResult<SlideHeader> deck_read_slide(const crdt::Doc& doc, const model::PptxPackage& package,
                                        std::string_view slide_id, SlideContexts* contexts = nullptr);
// The part paths the slide whose record is `slide_map` reads with (`slide_part_paths`).
SlidePartPaths deck_slide_part_paths(const model::PptxPackage& package, std::string_view slide_id,
                                     const crdt::Branch* slide_map);
// The record's "notes" when it is a string; else the notes of the package slide opening wrote the
// slide from; else empty.
std::string deck_read_slide_notes(const crdt::Branch* slide_map, const model::PptxPackage& package,
                                  std::string_view slide_id);
// Whether a shape record lists the story among its "textStories" (looks at every record).
bool deck_story_listed(const crdt::Doc& doc, std::string_view story_id);
// The story text an edit writes into, holding the final mark its read shows: a story whose last
// unit is no mark gets that mark appended (under the id its read gives the last paragraph), and
// a story a shape lists whose document holds no text under its id is written anew as one empty
// paragraph, both in `txn`. StoryNotFound for a story no shape lists.
DeckResult<crdt::Branch*> deck_story_for_edit(crdt::Transaction& txn, const crdt::Doc& doc, std::string_view story_id);
// The same where the caller has looked the story's text up (`found`, deck_story_text's result
// as the document stands).
DeckResult<crdt::Branch*> deck_story_for_edit(crdt::Transaction& txn, const crdt::Doc& doc, std::string_view story_id,
                                              DeckResult<crdt::Branch*> found);
// A story a shape lists, as it reads: its text read (`story_read_snapshot`), or, when the stories
// map holds no text under the id, the empty story (`story_empty_snapshot`).
DeckResult<StorySnapshot> deck_read_listed_story(const crdt::Branch* stories, const std::string& story_id);
// The same read into `out`, a story as default-made.
void deck_read_listed_story_into(const crdt::Branch* stories, const std::string& story_id, StorySnapshot& out);
// The ids on the path from a slide's top-level shape down to the shape being read, outermost
// first. The path is short (at most kMaxShapeNesting), so a list searched in full tells a cycle
// without a set's node and hash per shape; its views are of the ids the reads hold meanwhile.
using ShapeAncestors = std::vector<std::string_view>;
// One shape with its stories, children, graphic payload and pending media. `ancestors` is the
// caller's list of ids on the path (empty for a top-level shape); a successful call leaves it
// as it found it, and a failed one leaves views the caller must not read (it clears the list or
// drops it). `package` is the deck's source package, where the shapes opening wrote find
// their elements (deck_shape_identity).
DeckResult<ShapeSnapshot> deck_read_shape_tree(const crdt::Doc& doc, const std::string& shape_id,
                                               ShapeAncestors& ancestors, const model::Theme* theme,
                                               const model::PptxPackage* package = nullptr);
// The roots every shape tree reads from: reading a shape changes neither, so a reader of many
// trees finds them once.
struct ShapeTreeRoots {
  const crdt::Branch* shapes = nullptr;
  const crdt::Branch* stories = nullptr;
};
DeckResult<ShapeTreeRoots> deck_shape_tree_roots(const crdt::Doc& doc);
// As above, from the roots found before.
DeckResult<ShapeSnapshot> deck_read_shape_tree(const ShapeTreeRoots& roots, const std::string& shape_id,
                                               ShapeAncestors& ancestors, const model::Theme* theme,
                                               const model::PptxPackage* package = nullptr);
// As above, into `out`, a snapshot as default-made (an element just added to a slide's list):
// the tree is read in place. On a failure `out` holds part of the read, which the caller drops.
DeckStatus deck_read_shape_tree_into(const ShapeTreeRoots& roots, const std::string& shape_id,
                                     ShapeAncestors& ancestors, const model::Theme* theme,
                                     const model::PptxPackage* package, ShapeSnapshot& out);

// A shape tree as read before an open transaction, what the transaction reached so far, and the
// document's state when it began. Reading the tree again takes over from that read what the
// transaction left alone instead of reading it again: stories and child trees it did not reach,
// and a graphic payload or pending media whose members it did not set (a member's live entry
// that was there before the transaction holds what the earlier read read).
struct ShapeTreeBefore {
  const ShapeSnapshot& shape;
  const ChangeReach& reach;
  const crdt::StateVector* state = nullptr;  // none: every member is read again
};
// Whether the transaction reached the tree: its records or stories, or a child's.
bool shape_tree_reached(const ShapeSnapshot& shape, const ChangeReach& reach);
// The shape's tree as `deck_read_shape_tree` reads it, sharing with `before` what it left alone.
DeckResult<ShapeSnapshot> deck_reread_shape_tree(const crdt::Doc& doc, const std::string& shape_id,
                                                 ShapeAncestors& ancestors, const model::Theme* theme,
                                                 const model::PptxPackage* package, const ShapeTreeBefore& before);

}  // namespace qp::deck
