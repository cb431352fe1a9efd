// Target resolution: turning slide, shape, story and text targets into objects of one deck
// snapshot, with the story's text projection and, for text targets, a UTF-16 range inside it.
// Every refusal is an EditReport carrying the target that the caller passes in; nothing here
// changes the deck.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/id_hash.h"
#include "base/result.h"
#include "deck/front/deck.h"
#include "model/slide_parts.h"
#include "requests/edit_report.h"
#include "requests/limits.h"
#include "requests/story_text.h"
#include "requests/targets.h"

namespace qp::requests {

struct ResolvedShape {
  const deck::SlideSnapshot* slide = nullptr;
  const deck::ShapeSnapshot* shape = nullptr;
  bool topLevel = false;
};

struct ResolvedStoryRange {
  StoryProjection projection;
  uint32_t start = 0;
  uint32_t end = 0;
};

template <class T>
using Resolved = Result<T, EditReport>;

// Shapes and all their descendants, each before its children.
std::vector<const deck::ShapeSnapshot*> slide_shapes_flatten(const deck::ShapeList& shapes);
// The first shape with this id in pre-order and its depth (1 for a shape of `shapes`).
std::optional<std::pair<const deck::ShapeSnapshot*, size_t>> shape_find_in_tree(
    const deck::ShapeList& shapes, std::string_view shape_id);

// Tables keyed by ids hash them by id_hash.
struct IdHash {
  size_t operator()(std::string_view id) const { return static_cast<size_t>(id_hash(id)); }
};

// Finds shapes of one snapshot's slides by id, as shape_find_in_tree does. A slide asked for
// again and again (the steps of one batch on one large slide) is indexed by id once, instead of
// being walked for each step; the snapshot must outlive the finder and stay as it was.
class ShapeFinder {
 public:
  std::optional<std::pair<const deck::ShapeSnapshot*, size_t>> find(const deck::SlideSnapshot& slide,
                                                                    std::string_view shape_id);

 private:
  // The lookups on a slide that walk it before it is indexed.
  static constexpr size_t kWalks = 4;
  // An open-addressed table of the slide's shape ids (a power of two of slots, at most half of
  // them taken), made in one allocation: each id keeps its first shape in pre-order.
  struct Slot {
    std::string_view id;
    const deck::ShapeSnapshot* shape = nullptr;  // none: the slot is free
    size_t depth = 0;
  };
  struct SlideIndex {
    size_t walks = 0;
    bool indexed = false;
    std::vector<Slot> slots;
  };
  static size_t slot_of(const std::vector<Slot>& slots, std::string_view id);
  std::unordered_map<const deck::SlideSnapshot*, SlideIndex> slides_;
};

Resolved<const deck::SlideSnapshot*> edit_find_slide_by_id(const std::vector<deck::SlideSnapshot>& slides,
                                                           std::string_view slide_id, const EditTarget* target);
// `finder`, where given, finds the shape in its slide (shape_find_in_tree otherwise).
Resolved<ResolvedShape> target_resolve_shape(const deck::DeckSnapshot& snap, const ShapeTarget& shape,
                                             const EditTarget* target, ShapeFinder* finder = nullptr);
Resolved<StoryProjection> target_resolve_story(const deck::DeckSnapshot& snap,
                                               const std::vector<model::Slide>& source_slides,
                                               const StoryTarget& story, const EditTarget* target);
Resolved<ResolvedStoryRange> target_resolve_story_range(const deck::DeckSnapshot& snap,
                                                        const std::vector<model::Slide>& source_slides,
                                                        const TextTarget& text, ShapeFinder* finder = nullptr);
// The projections of every story of `shapes` and their descendants, in pre-order.
Resolved<std::vector<StoryProjection>> target_collect_scope_stories(
    const std::vector<model::Slide>& source_slides, const deck::SlideSnapshot& slide,
    const std::vector<const deck::ShapeSnapshot*>& shapes);
// Calls `on_match` with the UTF-16 start offset of each occurrence of `needle` in the
// projection, paragraph by paragraph (overlapping occurrences included, none across a
// paragraph boundary), until it returns false.
void projection_search(const StoryProjection& projection, std::string_view needle,
                       const std::function<bool(uint32_t)>& on_match);
// The same over one paragraph's text as UTF-8 that starts at unit `start` of its projection;
// false when `on_match` stopped the search.
bool paragraph_search(std::string_view paragraph, uint32_t start, std::string_view needle,
                      const std::function<bool(uint32_t)>& on_match);
// The paragraphs a range touches; an empty range touches the paragraphs it stands in or at
// the end of.
std::vector<const ParagraphSpan*> projection_paragraphs_touching(const ResolvedStoryRange& range);

}  // namespace qp::requests
