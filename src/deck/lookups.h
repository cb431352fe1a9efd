// Lookups in the deck document: roots by name, slide and shape records, a slide's top-level
// shape order, and the readers of a slide header, a slide's notes and a whole shape subtree.
// Also the lookup in the package model of a slide's source shapes, layout and master.
//
// Shape trees are read with a nesting limit of 128 levels and a cycle check, so a damaged or
// hostile document cannot make a reader recurse without end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crdt/doc.h"
#include "deck/edit_error.h"
#include "deck/limits.h"
#include "deck/snapshot.h"
#include "model/package.h"
#include "model/theme.h"
#include "style/slide_theme_context.h"

namespace qp::deck {

// A root by name, never created: "missing {}".
DeckResult<crdt::Branch*> deck_root(const crdt::Doc& doc, std::string_view name);
// "missing slide order".
DeckResult<crdt::Branch*> deck_slide_order(const crdt::Doc& doc);
// One slide as the deck shows it: its id and the entry's position in the raw slide order.
struct ListedSlide {
  std::string id;
  uint64_t position = 0;
};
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
// The slide's "shapes" array: "slide has no shape order".
DeckResult<crdt::Branch*> deck_slide_shape_order(const crdt::Branch* slide_map);
// The slide exists and lists the shape in its top-level order (group members do not count).
DeckStatus deck_require_top_level_shape(const crdt::Doc& doc, std::string_view slide_id, std::string_view shape_id);
// The order's string entries that name a shape record, first occurrence of each.
DeckResult<std::vector<std::string>> deck_live_shape_ids(const crdt::Doc& doc, const crdt::Branch* order);
// The shape's "graphicJson" when it is a string.
DeckResult<std::optional<std::string>> deck_shape_graphic_json(const crdt::Doc& doc, std::string_view shape_id);

// A slide's header (notes and shapes empty), its live top-level shape ids and its theme.
struct SlidePartContext;
struct SlideHeader {
  SlideSnapshot slide;
  std::vector<std::string> shapeIds;
  std::shared_ptr<const model::Theme> theme;  // never null
  // What the read took from the package, when it was given contexts to keep it in.
  const SlidePartContext* context = nullptr;
};
class SlideContexts;
// "missing slide {}" when the entry is absent or not a map (InvalidDeckState, not SlideNotFound).
// `contexts`, when given, keeps what the read takes from the package per part path.
DeckResult<SlideHeader> deck_read_slide(const crdt::Doc& doc, const model::PptxPackage& package,
                                        std::string_view slide_id, SlideContexts* contexts = nullptr);
// The record's "notes" when it is a string; else the notes of the package slide whose part is
// the record's "sourcePartPath"; else empty.
std::string deck_read_slide_notes(const crdt::Branch* slide_map, const std::vector<model::Slide>& slides);
// One shape with its stories, children, graphic payload and pending media. `ancestors` is the
// caller's set of ids on the path (empty for a top-level shape); a successful call leaves it
// as it found it.
DeckResult<ShapeSnapshot> deck_read_shape_tree(const crdt::Doc& doc, const std::string& shape_id,
                                               std::unordered_set<std::string>& ancestors, const model::Theme* theme);

// A slide's source shapes, layout and master in the package model; all borrowed.
struct SlideLayoutContext {
  const std::vector<model::ShapeNode>* shapes = nullptr;  // null when no source slide is found
  const model::SlideLayout* layout = nullptr;
  const model::SlideMaster* master = nullptr;
};
SlideLayoutContext slide_layout_and_master(const model::PptxPackage& package,
                                           const std::optional<std::string>& slide_path,
                                           const std::optional<std::string>& layout_path);
// The same for the package slide already found (the first with the path, or null).
SlideLayoutContext slide_layout_and_master_of(const model::PptxPackage& package, const model::Slide* slide,
                                              const std::optional<std::string>& layout_path);

// What reading a slide takes from the package for its part and layout paths: the theme with the
// slide's colour map, its source shapes, layout and master, and its package slide. Finding them
// walks the package's lists, so readers that read the same slides again keep them per path pair
// (the package never changes).
struct SlidePartContext {
  std::shared_ptr<const model::Theme> theme;  // never null
  SlideLayoutContext layout;
  const model::Slide* source = nullptr;
};
class SlideContexts {
 public:
  const SlidePartContext& get(const model::PptxPackage& package, const std::optional<std::string>& slide_path,
                              const std::optional<std::string>& layout_path);

 private:
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  const model::PptxPackage* package_ = nullptr;
  // By the two paths, each written as a presence byte and its text (see `get`); nodes stay put,
  // so the contexts handed out stay valid.
  std::unordered_map<std::string, SlidePartContext, KeyHash, std::equal_to<>> kept_;
  std::string key_;
  // The package's first slide with each part path, so that reading every slide of a large deck
  // does not search the package's slides once per slide.
  std::unordered_map<std::string_view, const model::Slide*> slide_by_path_;
  // One theme per theme part and colour map in force: most slides share their layout's.
  std::map<style::SlideThemeSources, std::shared_ptr<const model::Theme>> themes_;
};

// A slide's part, its layout and its master in the package (each may be absent). The layout
// is the given one, else the slide's, else the package's first; the master is the layout's,
// else the one listing the layout, else the package's first. Names compare byte for byte.
struct SlideParts {
  const model::Slide* slide = nullptr;
  const model::SlideLayout* layout = nullptr;
  const model::SlideMaster* master = nullptr;
};
SlideParts find_layout_by_part_path(const model::PptxPackage& package, const std::optional<std::string>& slide_path,
                                    const std::optional<std::string>& layout_path);

}  // namespace qp::deck
