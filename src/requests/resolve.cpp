/*
 * Turns ids, offsets and search texts into pointers and UTF-16 ranges within one deck snapshot, or
 * into an EditReport that says why that failed. The lookups build on each other: slide by id, then
 * shape in the slide's tree, then story on the shape, then the story's projection, and last a
 * range checked or searched for in that projection. Results point into the snapshot instead of
 * copying its shapes, so it has to outlive them unchanged. The only state kept between calls is
 * the ShapeFinder a caller may pass in, which speeds up repeated lookups without changing their
 * answers.
 */
#include "requests/resolve.h"

#include <cstring>
#include <string>

#include "base/text_search.h"
#include "base/utf.h"
#include "deck/front/deck.h"

namespace qp::requests {
namespace {

EditReport report(EditCode code, std::string message, const EditTarget* target) {
  return EditReport::make(code, std::move(message), target);
}

// Pre-order walk from a list of roots, without recursion.
template <class F>
void walk_preorder(const std::vector<const deck::ShapeSnapshot*>& roots, F&& visit) {
  // Lists are pushed back to front so that the first item is popped first. With roots A (children
  // B, C) and D, the stack starts as D, A; popping A pushes C, B, and the visits run A, B, C, D.
  std::vector<std::pair<const deck::ShapeSnapshot*, size_t>> stack;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.emplace_back(*it, 1);
  while (!stack.empty()) {
    // Taken by value: a reference into the stack would dangle after the pop_back below.
    const auto [shape, depth] = stack.back();
    stack.pop_back();
    if (!visit(*shape, depth)) return;
    for (auto it = shape->children.rbegin(); it != shape->children.rend(); ++it) stack.emplace_back(&*it, depth + 1);
  }
}

// The pointers go to the list's own elements, so they hold only while that list is neither changed
// nor destroyed.
std::vector<const deck::ShapeSnapshot*> pointers(const deck::ShapeList& shapes) {
  std::vector<const deck::ShapeSnapshot*> out;
  out.reserve(shapes.size());
  for (const auto& s : shapes) out.push_back(&s);
  return out;
}

// Calls `visit(shape, depth)` for each shape of the tree in pre-order (depth 1 for a shape of
// `shapes`) until it returns false, walking each list in place: only a group entered keeps a
// frame to come back to, and nothing is copied first.
template <class F>
void for_each_in_tree(const deck::ShapeList& shapes, F&& visit) {
  // A list left halfway while one of its groups is walked, with the index of the sibling to resume
  // at.
  struct Frame {
    const deck::ShapeList* list;
    size_t next;
  };
  std::vector<Frame> outer;
  const deck::ShapeList* list = &shapes;
  size_t next = 0;
  for (;;) {
    // The loop tests again after going back up, since the outer list may itself be at its end; the
    // walk is over once no outer list is left.
    if (next == list->size()) {
      if (outer.empty()) return;
      list = outer.back().list;
      next = outer.back().next;
      outer.pop_back();
      continue;
    }
    // The index moves on before any descent, so the frame saved below resumes at the next sibling
    // and does not enter the same group twice.
    const deck::ShapeSnapshot& s = (*list)[next++];
    // One frame is held for each group around the current list, so the frame count plus one is the
    // depth: 1 with no frame, 3 inside two nested groups.
    if (!visit(s, outer.size() + 1)) return;
    if (!s.children.empty()) {
      outer.push_back(Frame{list, next});
      list = &s.children;
      next = 0;
    }
  }
}

// Declared ahead of its body because target_resolve_shape, which stands outside the unnamed
// namespace, calls it first.
Resolved<ResolvedShape> resolve_shape_ids(const deck::DeckSnapshot& snap, std::string_view slide_id,
                                          std::string_view shape_id, const EditTarget* target,
                                          ShapeFinder* finder);

}  // namespace

std::vector<const deck::ShapeSnapshot*> slide_shapes_flatten(const deck::ShapeList& shapes) {
  std::vector<const deck::ShapeSnapshot*> out;
  walk_preorder(pointers(shapes), [&](const deck::ShapeSnapshot& s, size_t) {
    out.push_back(&s);
    return true;
  });
  return out;
}

std::optional<std::pair<const deck::ShapeSnapshot*, size_t>> shape_find_in_tree(
    const deck::ShapeList& shapes, std::string_view shape_id) {
  std::optional<std::pair<const deck::ShapeSnapshot*, size_t>> found;
  for_each_in_tree(shapes, [&](const deck::ShapeSnapshot& s, size_t depth) {
    // Ids of one slide mostly differ in their last characters: those are compared first.
    const std::string_view id = s.id.view();
    // back() is undefined on an empty string, hence the empty() test; the equal sizes checked
    // before it mean shape_id is then empty too.
    if (id.size() == shape_id.size() && (id.empty() || id.back() == shape_id.back()) && id == shape_id) {
      found.emplace(&s, depth);
      return false;
    }
    return true;
  });
  return found;
}

std::optional<std::pair<const deck::ShapeSnapshot*, size_t>> ShapeFinder::find(const deck::SlideSnapshot& slide,
                                                                               std::string_view shape_id) {
  // Creates an entry with zero walks on the first lookup. Slides are told apart by address, not by
  // id.
  SlideIndex& kept = slides_[&slide];
  // With kWalks at 4, lookups one to four walk the tree and the fifth builds the index that it and
  // later ones use.
  if (!kept.indexed && ++kept.walks <= kWalks) return shape_find_in_tree(slide.shapes, shape_id);
  if (!kept.indexed) {
    // Each id keeps its first shape in pre-order, the one a walk finds.
    kept.indexed = true;
    // Counted in a pass of its own so that the table gets its final size at once and never needs
    // rehashing.
    size_t count = 0;
    for_each_in_tree(slide.shapes, [&](const deck::ShapeSnapshot&, size_t) {
      ++count;
      return true;
    });
    // Ends as the smallest power of two, from 2 up, that is at least twice the count: 5 shapes
    // give 16 slots, and none give 2. At least half the slots stay free, which slot_of needs in
    // order to stop.
    size_t room = 2;
    while (room < 2 * count) room *= 2;
    kept.slots.assign(room, Slot{});
    for_each_in_tree(slide.shapes, [&](const deck::ShapeSnapshot& shape, size_t depth) {
      Slot& slot = kept.slots[slot_of(kept.slots, shape.id.view())];
      // A taken slot means that an earlier shape has the same id, and that one stays. The null
      // shape marks a free slot, not the empty id, so a shape with an empty id can be stored too.
      if (slot.shape == nullptr) slot = Slot{shape.id.view(), &shape, depth};
      return true;
    });
  }
  // An id the slide lacks leads to a free slot, so a miss is answered without walking the tree.
  const Slot& slot = kept.slots[slot_of(kept.slots, shape_id)];
  if (slot.shape == nullptr) return std::nullopt;
  return std::make_pair(slot.shape, slot.depth);
}

size_t ShapeFinder::slot_of(const std::vector<Slot>& slots, std::string_view id) {
  // The slot holding `id`, or the free slot where it would go; the table is never full.
  const size_t mask = slots.size() - 1;
  // Linear probing: in 16 slots the mask is 15, so a hash of 37 starts at slot 5, then tries 6, 7
  // and on, wrapping from 15 to 0. The mask works only for a power of two, and the loop ends only
  // at a match or a free slot.
  for (size_t at = static_cast<size_t>(id_hash(id)) & mask;; at = (at + 1) & mask) {
    if (slots[at].shape == nullptr || slots[at].id == id) return at;
  }
}

// Scans in order and returns the first slide with the id, as a pointer into `slides`.
Resolved<const deck::SlideSnapshot*> edit_find_slide_by_id(const std::vector<deck::SlideSnapshot>& slides,
                                                           std::string_view slide_id, const EditTarget* target) {
  for (const auto& s : slides) {
    if (s.id == slide_id) return &s;
  }
  return err(report(EditCode::MissingTarget, "slide " + report_quote_text(slide_id) + " was not found", target));
}

Resolved<ResolvedShape> target_resolve_shape(const deck::DeckSnapshot& snap, const ShapeTarget& shape,
                                             const EditTarget* target, ShapeFinder* finder) {
  return resolve_shape_ids(snap, shape.slideId, shape.shapeId, target, finder);
}

namespace {

Resolved<ResolvedShape> resolve_shape_ids(const deck::DeckSnapshot& snap, std::string_view slide_id,
                                          std::string_view shape_id, const EditTarget* target,
                                          ShapeFinder* finder) {
  auto slide = edit_find_slide_by_id(snap.slides, slide_id, target);
  if (!slide) return err(std::move(slide).error());
  // Both ways give the first match in pre-order with its depth, so passing a finder changes the
  // cost and not the result.
  if (auto hit = finder ? finder->find(**slide, shape_id) : shape_find_in_tree((*slide)->shapes, shape_id)) {
    // Checked after the lookup, so a shape that exists too deep is refused as a limit and not
    // reported as missing. A depth of exactly kMaxTargetDepth is accepted.
    if (hit->second > kMaxTargetDepth) {
      return err(report(EditCode::LimitExceeded,
                        "shapes nested deeper than " + std::to_string(kMaxTargetDepth) +
                            " levels are not addressable",
                        target));
    }
    return ResolvedShape{*slide, hit->first, hit->second == 1};
  }
  // Reached only on a miss, to tell a shape named with the wrong slide from one found nowhere. It
  // walks the trees directly and leaves the finder's counts alone.
  for (const auto& other : snap.slides) {
    if (shape_find_in_tree(other.shapes, shape_id)) {
      return err(report(EditCode::InvalidStep,
                        "shape " + report_quote_text(shape_id) + " belongs to slide " +
                            report_quote_text(other.id) + ", not " + report_quote_text(slide_id),
                        target));
    }
  }
  return err(report(EditCode::MissingTarget, "shape " + report_quote_text(shape_id) + " was not found", target));
}

// The story of a story target, given by its three ids.
Resolved<StoryProjection> resolve_story_ids(const deck::DeckSnapshot& snap,
                                            const std::vector<model::Slide>& source_slides, std::string_view slide_id,
                                            std::string_view shape_id, std::string_view story_id,
                                            const EditTarget* target, ShapeFinder* finder = nullptr) {
  auto shape = resolve_shape_ids(snap, slide_id, shape_id, target, finder);
  if (!shape) return err(std::move(shape).error());
  // Only the shape's own stories count; a story on one of its descendants has to be addressed
  // through that descendant.
  for (const auto& s : shape->shape->textStories) {
    if (s.id != story_id) continue;
    auto built = story_text_index_build(source_slides, *shape->slide, *shape->shape, s);
    if (!built) return err(report(EditCode::Unsupported, std::move(built).error(), target));
    return std::move(*built);
  }
  // The same distinction for stories: all shapes of all slides, nested ones included, are searched
  // so that the refusal can name the actual holder.
  for (const auto& slide : snap.slides) {
    for (const deck::ShapeSnapshot* holder : slide_shapes_flatten(slide.shapes)) {
      for (const auto& s : holder->textStories) {
        if (s.id != story_id) continue;
        return err(report(EditCode::InvalidStep,
                          "story " + report_quote_text(story_id) + " belongs to shape " +
                              report_quote_text(holder->id) + ", not " + report_quote_text(shape_id),
                          target));
      }
    }
  }
  return err(report(EditCode::MissingTarget, "story " + report_quote_text(story_id) + " was not found", target));
}

}  // namespace

Resolved<StoryProjection> target_resolve_story(const deck::DeckSnapshot& snap,
                                               const std::vector<model::Slide>& source_slides,
                                               const StoryTarget& story, const EditTarget* target) {
  return resolve_story_ids(snap, source_slides, story.slideId, story.shapeId, story.storyId, target);
}

namespace {

Resolved<ResolvedStoryRange> resolve_range(const deck::DeckSnapshot& snap,
                                           const std::vector<model::Slide>& source_slides, const TextRange& r,
                                           const EditTarget* target, ShapeFinder* finder) {
  auto story = resolve_story_ids(snap, source_slides, r.slideId, r.shapeId, r.storyId, target, finder);
  if (!story) return err(std::move(story).error());
  // Kept in 64 bits so that the comparison with the 32-bit offsets loses nothing.
  const auto length = static_cast<uint64_t>(story->text.size());
  if (r.end < r.start) {
    return err(report(EditCode::InvalidStep,
                      "range end " + std::to_string(r.end) + " precedes its start " + std::to_string(r.start),
                      target));
  }
  // An end equal to the length is valid, as the position after the last unit. Since start is at
  // most end by now, this check bounds both.
  if (r.end > length) {
    return err(report(EditCode::InvalidStep,
                      "offset " + std::to_string(r.end) + " exceeds the story's text length " +
                          std::to_string(length),
                      target));
  }
  // A character outside the basic plane takes two units: in a text of "a", such a character and
  // "b", offset 2 lies inside the pair and is refused, while 1, 3 and 4 pass.
  if (projection_offset_splits_pair(story->text, r.start) || projection_offset_splits_pair(story->text, r.end)) {
    return err(report(EditCode::InvalidStep, deck::kSplitsSurrogatePairMessage, target));
  }
  return ResolvedStoryRange{std::move(*story), r.start, r.end};
}

Resolved<ResolvedStoryRange> resolve_search(const deck::DeckSnapshot& snap,
                                            const std::vector<model::Slide>& source_slides,
                                            const SearchTarget& s, const EditTarget* target) {
  if (s.text.empty()) return err(report(EditCode::InvalidStep, "search text must not be empty", target));
  auto story = target_resolve_story(snap, source_slides, s.within, target);
  if (!story) return err(std::move(story).error());
  // The range is measured in UTF-16 units, not bytes: "é" is two bytes but one unit, so a match at
  // 7 gives the range 7 to 8.
  const auto needle_units = static_cast<uint32_t>(utf16_length(utf8_lossy(s.text)));
  std::optional<uint32_t> found;
  bool ambiguous = false;
  // The first match is kept and the search goes on; a second one settles that the text is
  // ambiguous and stops it, so further matches are not looked for.
  projection_search(*story, s.text, [&](uint32_t start) {
    if (found) {
      ambiguous = true;
      return false;
    }
    found = start;
    return true;
  });
  // `found` still holds the first match here, so without this check an ambiguous search would
  // resolve to it.
  if (ambiguous) {
    return err(report(EditCode::AmbiguousTarget,
                      "search text " + report_quote_text(s.text) + " occurs more than once", target));
  }
  if (!found) {
    return err(report(EditCode::MissingTarget, "search text " + report_quote_text(s.text) + " was not found", target));
  }
  return ResolvedStoryRange{std::move(*story), *found, *found + needle_units};
}

}  // namespace

bool paragraph_search(std::string_view paragraph, uint32_t start, std::string_view needle,
                      const std::function<bool(uint32_t)>& on_match) {
  SearchState state = search_state_new(needle, paragraph);
  // Offsets are counted on from the previous match, so the paragraph is walked once.
  size_t counted_bytes = 0;
  // Starts at the paragraph's own offset, so that matches are reported as offsets into the whole
  // projection.
  uint32_t counted_units = start;
  while (auto m = search_next_match(state)) {
    // Adds the units between the last match and this one. For "é ab ab" with start 10, the matches
    // at bytes 3 and 6 give 10 + 2 = 12 and 12 + 3 = 15. Matches have to come in ascending order,
    // or the unsigned subtraction would wrap.
    counted_units +=
        static_cast<uint32_t>(utf16_length(paragraph.substr(counted_bytes, m->start - counted_bytes)));
    counted_bytes = m->start;
    if (!on_match(counted_units)) return false;
  }
  return true;
}

void projection_search(const StoryProjection& projection, std::string_view needle,
                       const std::function<bool(uint32_t)>& on_match) {
  std::string haystack;
  for (const auto& span : projection.paragraphs) {
    // utf16_to_utf8 appends, so the previous paragraph has to be cleared out; the buffer is reused
    // for all of them.
    haystack.clear();
    // The span leaves out the U+000A that joins paragraphs, so no match can run from one into the
    // next.
    utf16_to_utf8(std::u16string_view(projection.text).substr(span.start, span.end - span.start), haystack);
    if (!paragraph_search(haystack, span.start, needle, on_match)) return;
  }
}

Resolved<ResolvedStoryRange> target_resolve_story_range(const deck::DeckSnapshot& snap,
                                                        const std::vector<model::Slide>& source_slides,
                                                        const TextTarget& text, ShapeFinder* finder) {
  auto resolve = [&](const EditTarget* target) {
    if (const auto* r = std::get_if<TextRange>(&text.value)) {
      return resolve_range(snap, source_slides, *r, target, finder);
    }
    // std::get throws if the target holds neither kind, so a new kind of text target needs its own
    // branch here. The finder serves ranges only; a search walks the slide's tree.
    return resolve_search(snap, source_slides, std::get<SearchTarget>(text.value), target);
  };
  // The target is written into a refusal only: resolving depends on the snapshot alone, so a
  // refused target is resolved again to make the same refusal with the target in it.
  auto resolved = resolve(nullptr);
  if (!resolved) {
    const EditTarget target = EditTarget::from(text);
    // This pass uses the finder again, so a refused range can count as two lookups on its slide.
    resolved = resolve(&target);
  }
  return resolved;
}

Resolved<std::vector<StoryProjection>> target_collect_scope_stories(
    const std::vector<model::Slide>& source_slides, const deck::SlideSnapshot& slide,
    const std::vector<const deck::ShapeSnapshot*>& shapes) {
  std::vector<StoryProjection> out;
  // The visitor can only answer whether to go on, so the refusal is carried out of the walk here.
  std::optional<EditReport> failure;
  // A shape listed together with one of its ancestors is visited twice, and its stories are then
  // collected twice.
  walk_preorder(shapes, [&](const deck::ShapeSnapshot& shape, size_t) {
    for (const auto& story : shape.textStories) {
      auto built = story_text_index_build(source_slides, slide, shape, story);
      if (!built) {
        // Names the very story that failed, as the caller gave only a list of shapes.
        const EditTarget target{StoryTarget{slide.id, shape.id, story.id}};
        failure = report(EditCode::Unsupported, std::move(built).error(), &target);
        return false;
      }
      out.push_back(std::move(*built));
    }
    return true;
  });
  // One failure refuses the whole scope; the projections built before it are dropped.
  if (failure) return err(std::move(*failure));
  return out;
}

// The pointers go into the range's own projection, so they are valid only while that range lives
// unchanged.
std::vector<const ParagraphSpan*> projection_paragraphs_touching(const ResolvedStoryRange& range) {
  std::vector<const ParagraphSpan*> out;
  for (const auto& span : range.projection.paragraphs) {
    // Take "ab" at 0 to 2 and "cd" at 3 to 5. An empty range at 2 touches only the first, and so
    // does 2 to 3, which covers just the mark between them: a mark belongs to the paragraph it
    // ends. The range 2 to 4 touches both.
    const bool touches = range.start == range.end ? span.start <= range.start && range.start <= span.end
                                                  : range.start <= span.end && span.start < range.end;
    if (touches) out.push_back(&span);
  }
  return out;
}

}  // namespace qp::requests
