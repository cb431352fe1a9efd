#include "deck/store/slide_reads.h"

#include <algorithm>
#include <cstdint>
#include <forward_list>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/id_hash.h"
#include "crdt/branch.h"
#include "crdt/doc.h"
#include "crdt/map.h"
#include "deck/store/deck_snapshot.h"
#include "deck/deck_try.h"
#include "deck/slide_parts.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/store/source_shapes.h"
#include "deck/store/story.h"

namespace qp::deck {

namespace {

// The number of stories in a shape's tree.
size_t count_stories(const ShapeSnapshot& shape) {
  size_t n = shape.textStories.size();
  for (const ShapeSnapshot& child : shape.children) n += count_stories(child);
  return n;
}

// The record ids a slide read touched, viewed where the read or the document holds them while the
// entry is made; an id made on the way (a group's listed member) is kept in `made`.
struct RecordViews {
  std::vector<std::string_view> shapes;
  std::vector<std::string_view> stories;
  std::forward_list<std::string> made;
};

void collect_records(const ShapeSnapshot& shape, RecordViews& ids);

// The records within a shape: its stories and its children's records.
void collect_within(const ShapeSnapshot& shape, RecordViews& ids) {
  for (const StorySnapshot& story : shape.textStories) ids.stories.push_back(story.id);
  for (const ShapeSnapshot& child : shape.children) collect_records(child, ids);
}

void collect_records(const ShapeSnapshot& shape, RecordViews& ids) {
  ids.shapes.push_back(shape.id.view());
  collect_within(shape, ids);
}

// The records of the slide's shapes beyond its shape order's ids: the slide's shapes are read
// from its order, one for each id in turn, so a shape of the top level found at its place in the
// order is not listed twice (one listed anyway is only listed twice); its stories and its
// children's records are listed.
void collect_slide_records(const ShapeList& top, RecordViews& ids) {
  const size_t listed = ids.shapes.size();
  size_t story_count = 0;
  for (const ShapeSnapshot& shape : top) story_count += count_stories(shape);
  ids.stories.reserve(story_count);
  size_t next = 0;
  for (const ShapeSnapshot& shape : top) {
    if (next < listed && ids.shapes[next] == shape.id.view()) {
      ++next;
      collect_within(shape, ids);
    } else {
      collect_records(shape, ids);
    }
  }
}

// The members the groups of `list` list that have no record yet: the record's arrival adds the
// member to its group.
void collect_unrecorded_members(const crdt::Branch* records, const ShapeList& list, RecordViews& ids) {
  for (const ShapeSnapshot& shape : list) {
    if (shape.kind == ShapeKind::Group) {
      if (auto listed = deck_map_get_string_list(deck_map_type(records, shape.id.view(), crdt::TypeRef::Map),
                                               members::kChildren)) {
        for (std::string& id : *listed) {
          if (!crdt::map_has(records, id)) ids.shapes.push_back(ids.made.emplace_front(std::move(id)));
        }
      }
    }
    collect_unrecorded_members(records, shape.children, ids);
  }
}

// The entry of a slide read at the deck's current state, with the records its read touched.
DeckReadCache::Slide entry_of(const DeckState& deck, SlideSnapshot slide) {
  DeckReadCache::Slide out;
  RecordViews ids;
  // Every id of the shape order, also of shapes that have no record yet: the record's arrival
  // adds the shape to the slide.
  if (auto map = deck_slide_map(*deck.doc, slide.id)) {
    if (const crdt::Branch* order = deck_slide_shape_order(*map)) crdt_array_view_strings(order, ids.shapes, ids.made);
  }
  collect_slide_records(slide.shapes, ids);
  if (const crdt::Branch* records = deck.doc->find_root(kRootShapes)) collect_unrecorded_members(records, slide.shapes, ids);
  // The lists are packed while the views are good: before the read moves and the document changes.
  out.shapes = SharedKeys(ids.shapes);
  out.stories = SharedKeys(ids.stories);
  out.snapshot = std::make_shared<const SlideSnapshot>(std::move(slide));
  return out;
}

}  // namespace

DeckResult<DeckReadCache::Slide> deck_read_slide_entry(const DeckState& deck, const std::string& slide_id) {
  QP_DECK_TRY(slide, deck_read_slide_snapshot(*deck.doc, *deck_source_as_held(deck), slide_id, &deck.read_cache->contexts()));
  return entry_of(deck, std::move(*slide));
}

void deck_keep_read_slides(DeckState& deck, std::vector<SlideSnapshot> slides) {
  if (deck_transaction_open(deck)) return;
  for (SlideSnapshot& slide : slides) {
    std::string id = slide.id;
    deck.read_cache->keep_slide(id, entry_of(deck, std::move(slide)));
  }
}

namespace {

// The story ids to read again or bring up to date: those of `stories` and of `typed`. Every
// story of the slide is asked about, and a change types in a story or a few: while few, the typed
// ones are looked through rather than hashed. Many (a batch that types in every story of a
// slide) are put once into a table of their own, probed by the ids' hash that the deck's id
// tables use: every story of the slide is asked about, most of them typed in.
struct StoriesToRead {
  StoriesToRead(const RecordIds& stories, const std::unordered_map<std::string, TypedStory>* typed)
      : stories(stories), typed(typed) {
    if (!typed) return;
    if (typed->size() <= kScanned) {
      for (const auto& [id, story] : *typed) few[few_count++] = {id, &story};
      return;
    }
    size_t room = 16;
    while (room < 2 * typed->size()) room *= 2;
    table.assign(room, Slot{});
    for (const auto& [id, story] : *typed) {
      const uint64_t h = id_hash(id);
      size_t at = h & (room - 1);
      while (table[at].story != nullptr) at = (at + 1) & (room - 1);
      table[at] = Slot{h, id, &story};
    }
  }

  const RecordIds& stories;
  const std::unordered_map<std::string, TypedStory>* typed;

  const TypedStory* typed_story(const std::string& id) const {
    if (!typed) return nullptr;
    if (typed->size() <= kScanned) {
      for (size_t i = 0; i < few_count; ++i) {
        if (record_id_equal(few[i].first, id)) return few[i].second;
      }
      return nullptr;
    }
    const uint64_t h = id_hash(id);
    const size_t mask = table.size() - 1;
    for (size_t at = h & mask; table[at].story != nullptr; at = (at + 1) & mask) {
      if (table[at].hash == h && record_id_equal(table[at].id, id)) return table[at].story;
    }
    return nullptr;
  }
  bool wants(const std::string& id) const { return stories.count(id) || typed_story(id); }
  bool wants_below(const ShapeSnapshot& shape) const {
    for (const StorySnapshot& story : shape.textStories) {
      if (wants(story.id)) return true;
    }
    for (const ShapeSnapshot& child : shape.children) {
      if (wants_below(child)) return true;
    }
    return false;
  }

 private:
  static constexpr size_t kScanned = 4;
  std::pair<std::string_view, const TypedStory*> few[kScanned];
  size_t few_count = 0;
  // The typed stories by the hash of their ids, open addressed (at most half full); an empty
  // slot holds no story.
  struct Slot {
    uint64_t hash = 0;
    std::string_view id;
    const TypedStory* story = nullptr;
  };
  std::vector<Slot> table;
};

// A story of a shape to read again: its place among the shape's stories, and how it was typed.
struct WantedStory {
  size_t index = 0;
  const TypedStory* typed = nullptr;
};

// The story brought up to date by `typed` where given and its edits place, else read again.
DeckResult<StorySnapshot> story_now(const crdt::Branch* root, const StorySnapshot& story, const TypedStory* typed) {
  if (typed) {
    if (std::optional<StorySnapshot> now = story_snapshot_typed(story, *typed)) return std::move(*now);
  }
  QP_DECK_TRY(read, deck_read_listed_story(root, story.id));
  return std::move(*read);
}

// Adds to `out` the replacement of the story at a place (StoryReplacement), made where it lies
// in the list: brought up to date as a patch of the paragraphs `typed` changed where given and
// its edits place, else read again.
DeckStatus put_story_replacement(const crdt::Branch* root, const StorySnapshot& story, const TypedStory* typed,
                                 const std::array<uint32_t, StoryReplacement::kDepth>& shapes, uint32_t depth,
                                 uint32_t at, std::vector<StoryReplacement>& out) {
  StoryReplacement& one = out.emplace_back();
  one.shapes = shapes;
  one.depth = depth;
  one.story = at;
  if (typed) one.patch = story_patch_typed(story, *typed);
  if (!one.patch) {
    auto read = deck_read_listed_story(root, story.id);
    if (!read) {
      out.pop_back();
      return err(std::move(read.error()));
    }
    one.now = std::move(*read);
  }
  return Unit{};
}

// Reads the wanted stories again into `shapes`: only the shapes on the way to a wanted story
// are copied (where shared), and only those stories replaced. Each story id is looked up once
// on the shapes' own stories; a shape's children are looked into only when it wants none of its
// own. `own` is room for a shape's wanted stories, shared down the tree.
DeckStatus reread_stories(const crdt::Branch* root, ShapeList& shapes, const StoriesToRead& wanted, bool* changed,
                          std::vector<WantedStory>& own) {
  using Wanted = WantedStory;
  for (size_t i = 0; i < shapes.size(); ++i) {
    const ShapeSnapshot& seen = shapes[i];
    own.clear();
    for (size_t j = 0; j < seen.textStories.size(); ++j) {
      const std::string& id = seen.textStories[j].id;
      const TypedStory* typed_story = wanted.typed_story(id);
      if (typed_story || wanted.stories.count(id)) own.push_back(Wanted{j, typed_story});
    }
    bool below = false;
    for (size_t c = 0; !below && c < seen.children.size(); ++c) below = wanted.wants_below(seen.children[c]);
    if (own.empty() && !below) continue;
    ShapeSnapshot& shape = shapes.mut(i);
    for (const Wanted& story_wanted : own) {
      const StorySnapshot& story = shape.textStories[story_wanted.index];
      QP_DECK_TRY(now, story_now(root, story, story_wanted.typed));
      // A story whose length changed differs without comparing it whole.
      if (changed && !*changed && (now->length != story.length || !(*now == story))) *changed = true;
      shape.textStories.set(story_wanted.index, std::move(*now));
    }
    if (below) {
      QP_DECK_TRY(children, reread_stories(root, shape.children, wanted, changed, own));
    }
  }
  return Unit{};
}

// Finds the wanted stories in `shapes` as reread_stories does, and reads each again or brings it
// up to date into `out`, with where it goes (`at` holds the shapes on the way to `shapes`); no
// shape is copied. False where a story lies deeper than a replacement can name.
DeckResult<bool> replace_stories(const crdt::Branch* root, const ShapeList& shapes, const StoriesToRead& wanted,
                                 StoryReplacement& at, std::vector<StoryReplacement>& out) {
  for (size_t i = 0; i < shapes.size(); ++i) {
    const ShapeSnapshot& shape = shapes[i];
    bool below = false;
    for (size_t c = 0; !below && c < shape.children.size(); ++c) below = wanted.wants_below(shape.children[c]);
    // The shape's first wanted story, and how it was typed; the ones before it are not looked at
    // again.
    size_t first_own = 0;
    const TypedStory* first_typed = nullptr;
    for (; first_own < shape.textStories.size(); ++first_own) {
      const std::string& id = shape.textStories[first_own].id;
      first_typed = wanted.typed_story(id);
      if (first_typed || wanted.stories.count(id)) break;
    }
    const bool own = first_own < shape.textStories.size();
    if (!own && !below) continue;
    if (at.depth == StoryReplacement::kDepth) return false;
    at.shapes[at.depth++] = static_cast<uint32_t>(i);
    for (size_t j = first_own; j < shape.textStories.size(); ++j) {
      const StorySnapshot& story = shape.textStories[j];
      const TypedStory* typed_story = j == first_own ? first_typed : wanted.typed_story(story.id);
      if (!typed_story && !wanted.stories.count(story.id)) continue;
      QP_DECK_TRY(one, put_story_replacement(root, story, typed_story, at.shapes, at.depth, static_cast<uint32_t>(j), out));
    }
    if (below) {
      QP_DECK_TRY(deeper, replace_stories(root, shape.children, wanted, at, out));
      if (!*deeper) return false;
    }
    --at.depth;
  }
  return true;
}

// A slide of more stories than this keeps no paths of them (their index would hold a copy of
// every id): its stories are looked through instead.
constexpr size_t kMostStoriesWithPaths = 4096;

// Adds the paths of the stories `shapes` shows, the shapes on the way to them in `at`. False once
// more than kMostStoriesWithPaths are found.
bool collect_story_paths(const ShapeList& shapes, StoryPaths::Path& at, StoryPaths& out) {
  for (size_t i = 0; i < shapes.size(); ++i) {
    const ShapeSnapshot& shape = shapes[i];
    // A story of a shape deeper than a replacement names has no place.
    const bool room = at.depth < StoryReplacement::kDepth;
    if (room) at.shapes[at.depth] = static_cast<uint32_t>(i);
    ++at.depth;
    for (size_t j = 0; j < shape.textStories.size(); ++j) {
      auto found = out.by_id.try_emplace(shape.textStories[j].id);
      StoryPaths::Path& path = found.first->second;
      if (!found.second || !room) {
        path.placed = false;
        continue;
      }
      path.shapes = at.shapes;
      path.depth = at.depth;
      path.story = static_cast<uint32_t>(j);
    }
    if (out.by_id.size() > kMostStoriesWithPaths || !collect_story_paths(shape.children, at, out)) return false;
    --at.depth;
  }
  return true;
}


// The wanted stories the slide `kept` reads, brought up to date or read again into `out` at the
// places its story paths give. False where one of them has no place there, or its place shows
// another story: the stories are looked through then. (Only a story the slide's read touched can
// be one it shows.)
DeckResult<bool> replace_at_paths(const crdt::Branch* root, const DeckReadCache& cache, const DeckReadCache::Slide& kept,
                                  const StoriesToRead& wanted, std::vector<StoryReplacement>& out) {
  const SlideSnapshot& slide = *kept.snapshot;
  const StoryPaths& paths = *kept.story_paths;
  const auto replace = [&](const std::string& id, const TypedStory* typed) -> DeckResult<bool> {
    if (!cache.slide_reads_story(slide.id, id)) return true;
    const auto found = paths.by_id.find(id);
    if (found == paths.by_id.end() || !found->second.placed) return false;
    const StoryPaths::Path& path = found->second;
    const StorySnapshot* story = deck_story_at(slide, path.shapes, path.depth, path.story);
    if (!story || !record_id_equal(story->id, id)) return false;
    QP_DECK_TRY(one, put_story_replacement(root, *story, typed, path.shapes, path.depth, path.story, out));
    return true;
  };
  if (wanted.typed) {
    for (const auto& entry : *wanted.typed) {
      QP_DECK_TRY(placed, replace(entry.first, &entry.second));
      if (!*placed) return false;
    }
  }
  for (const std::string& id : wanted.stories) {
    if (wanted.typed && wanted.typed->count(id)) continue;
    QP_DECK_TRY(placed, replace(id, nullptr));
    if (!*placed) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<const StoryPaths> deck_story_paths_of(const SlideSnapshot& slide) {
  auto out = std::make_shared<StoryPaths>();
  StoryPaths::Path at;
  if (!collect_story_paths(slide.shapes, at, *out)) return nullptr;
  return out;
}

namespace {

// The read brought up from `kept` with `out.replaced`, keeping what the kept read keeps of its
// shapes and stories: the stories go in at their places, so every story stays where it was.
DeckReadCache::Slide& replaced_from(const DeckReadCache::Slide& kept, DeckReadCache::Slide& out) {
  out.snapshot = kept.snapshot;
  out.shapes = kept.shapes;
  out.stories = kept.stories;
  return out;
}

}  // namespace

DeckResult<std::optional<DeckReadCache::Slide>> deck_slide_stories_replaced(
    const DeckState& deck, const DeckReadCache::Slide& kept, const RecordIds& stories,
    const std::unordered_map<std::string, TypedStory>* typed) {
  QP_DECK_TRY(root, deck_root(*deck.doc, kRootStories));
  DeckReadCache::Slide out;
  const StoriesToRead wanted{stories, typed};
  bool placed = false;
  // The paths serve the slide the cache keeps, whose index tells which stories its read touched.
  if (kept.story_paths && deck.read_cache->slide(kept.snapshot->id) == &kept) {
    QP_DECK_TRY(at_paths, replace_at_paths(*root, *deck.read_cache, kept, wanted, out.replaced));
    placed = *at_paths;
    if (!placed) out.replaced.clear();
  }
  if (!placed) {
    StoryReplacement at;
    QP_DECK_TRY(walked, replace_stories(*root, kept.snapshot->shapes, wanted, at, out.replaced));
    if (!*walked) return std::optional<DeckReadCache::Slide>{};
  }
  replaced_from(kept, out);
  out.story_paths = kept.story_paths ? kept.story_paths : deck_story_paths_of(*kept.snapshot);
  return std::optional<DeckReadCache::Slide>{std::move(out)};
}

DeckResult<std::optional<DeckReadCache::Slide>> deck_slide_stories_replaced_in_order(
    const DeckState& deck, const DeckReadCache::Slide& kept, const RecordIds& stories,
    const std::unordered_map<std::string, TypedStory>* typed) {
  DeckReadCache::Slide out;
  // Room for a replacement of each story the slide reads that could be one (a replacement is
  // large: the list is not grown a step at a time).
  out.replaced.reserve(std::min(kept.stories.size(), stories.size() + (typed ? typed->size() : 0)));
  StoryReplacement at;
  QP_DECK_TRY(walked, replace_stories(deck.roots.stories, kept.snapshot->shapes, StoriesToRead{stories, typed}, at,
                                      out.replaced));
  if (!*walked) return std::optional<DeckReadCache::Slide>{};
  replaced_from(kept, out);
  out.story_paths = kept.story_paths;
  return std::optional<DeckReadCache::Slide>{std::move(out)};
}

bool deck_replacement_differs(const StorySnapshot& was, const StoryReplacement& one) {
  if (!one.patch) return one.now.length != was.length || !(one.now == was);
  const StoryPatch& patch = *one.patch;
  // The story made of the patch keeps every other paragraph of `was`, and its id.
  if (patch.length != was.length) return true;
  for (const auto& [at, paragraph] : patch.paragraphs) {
    if (at >= was.paragraphs.size() || !(*paragraph == was.paragraphs[at])) return true;
  }
  return false;
}

DeckResult<DeckReadCache::Slide> deck_reread_slide_stories(const DeckState& deck, const DeckReadCache::Slide& kept,
                                                            const RecordIds& stories,
                                                            const std::unordered_map<std::string, TypedStory>* typed,
                                                            SlideSnapshot* base, bool* changed) {
  const crdt::Branch* root = deck.roots.stories;
  SlideSnapshot slide = base ? std::move(*base) : *kept.snapshot;
  std::vector<WantedStory> own;
  QP_DECK_TRY(read, reread_stories(root, slide.shapes, StoriesToRead{stories, typed}, changed, own));
  DeckReadCache::Slide out;
  out.snapshot = std::make_shared<const SlideSnapshot>(std::move(slide));
  out.shapes = kept.shapes;
  out.stories = kept.stories;
  return out;
}

std::optional<DeckReadCache::Slide> deck_reread_slide_shapes(const DeckState& deck, const DeckReadCache::Slide& kept,
                                                             const ChangeReach& reach) {
  const SlideSnapshot& was = *kept.snapshot;
  if (reach.everything || reach.slides.count(was.id)) return std::nullopt;
  // The slide's header as a whole read reads it (its record is as it was); its live top-level
  // shapes must be those the kept read shows, in order (a record that arrived for an id of the
  // shape order adds a shape).
  auto header = deck_read_slide(*deck.doc, *deck_source_as_held(deck), was.id, &deck.read_cache->contexts());
  if (!header || header->shapeIds.size() != was.shapes.size()) return std::nullopt;
  for (size_t i = 0; i < was.shapes.size(); ++i) {
    if (header->shapeIds[i] != was.shapes[i].id) return std::nullopt;
  }
  // A reached record the read lists but does not show (a group's member whose record arrived) may
  // add a shape inside a tree: the slide is read whole.
  std::optional<std::unordered_set<std::string_view>> shown;
  for (const std::string& id : reach.shapes) {
    if (!deck.read_cache->slide_reads_shape(was.id, id)) continue;
    if (!shown) {
      shown.emplace();
      snapshot_shapes_for_each(was.shapes, [&](const ShapeSnapshot& shape) { shown->insert(shape.id.view()); });
    }
    if (!shown->count(id)) return std::nullopt;
  }
  SlideSnapshot slide = std::move(header->slide);
  slide.notes = was.notes;  // read from the slide record or its source part: neither changed
  slide.shapes = was.shapes;
  const SlideLayoutContext layout = header->context ? header->context->layout
                                                    : slide_layout_and_master(*deck_source_as_held(deck), slide.sourcePartPath,
                                                                              slide.layoutPartPath);
  // A shape tree reads from its own records and stories alone (and the slide's theme and
  // layout, which are as they were): each one the change reached is read again as a whole read
  // reads it, the others are shared with the kept read.
  for (size_t i = 0; i < was.shapes.size(); ++i) {
    if (!shape_tree_reached(was.shapes[i], reach)) continue;
    ShapeAncestors ancestors;
    const ShapeTreeBefore before{was.shapes[i], reach, deck.staging ? &deck.staging->before_state() : nullptr};
    auto shape = deck_reread_shape_tree(*deck.doc, header->shapeIds[i], ancestors, header->theme.get(),
                                        deck_source_as_held(deck), before);
    if (!shape) return std::nullopt;
    ShapeList one;
    one.push_back(std::move(*shape));
    snapshot_fill_inherited_transforms(one, layout);
    slide.shapes.set(i, one[0]);
  }
  return entry_of(deck, std::move(slide));
}

}  // namespace qp::deck
