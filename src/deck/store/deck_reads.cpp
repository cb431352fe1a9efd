#include "deck/store/deck_reads.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "crdt/apply_update.h"
#include "crdt/map.h"
#include "deck/store/comments_read.h"
#include "deck/store/deck_snapshot.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/store/opening_place.h"
#include "deck/store/package_rebuild.h"
#include "deck/store/read_cache.h"
#include "deck/store/source_shapes.h"
#include "deck/store/story.h"

namespace qp::deck {

DeckResult<std::vector<ListedSlide>> deck_listed_slides(const DeckState& deck) {
  return deck_listed_slides(*deck.doc);
}

DeckResult<std::vector<ListedSlideSource>> deck_listed_slide_sources(const DeckState& deck) {
  QP_DECK_TRY(listed, deck_listed_slides(*deck.doc));
  const model::PptxPackage& package = *deck_source_as_held(deck);
  std::vector<ListedSlideSource> out;
  out.reserve(listed->size());
  for (ListedSlide& slide : *listed) {
    const model::Slide* opened = package_opening_slide(package, slide.id);
    ListedSlideSource entry{std::move(slide.id), opened ? std::optional<std::string>(opened->partPath) : std::nullopt};
    out.push_back(std::move(entry));
  }
  return out;
}

DeckResult<std::optional<std::string>> deck_slide_stored_notes(const DeckState& deck, std::string_view slide_id) {
  QP_DECK_TRY(map, deck_slide_map(*deck.doc, slide_id));
  return deck_map_get_string(*map, members::kNotes);
}

DeckResult<std::string> deck_slide_notes(const DeckState& deck, std::string_view slide_id) {
  QP_DECK_TRY(map, deck_slide_map(*deck.doc, slide_id));
  return deck_read_slide_notes(*map, *deck_source_as_held(deck), slide_id);
}

DeckResult<SlideHeader> deck_read_slide(const DeckState& deck, const model::PptxPackage& package,
                                        std::string_view slide_id) {
  return deck_read_slide(*deck.doc, package, slide_id);
}

DeckResult<ShapeRecordRead> deck_read_shape_record(const DeckState& deck, const std::string& shape_id,
                                                   const model::Theme* theme) {
  QP_DECK_TRY(shapes, deck_root(*deck.doc, kRootShapes));
  return deck_read_shape_record(*shapes, shape_id, theme, nullptr, deck_source_as_held(deck));
}

DeckResult<std::optional<std::string>> deck_shape_graphic_json(const DeckState& deck, std::string_view shape_id) {
  return deck_shape_graphic_json(*deck.doc, shape_id);
}

DeckResult<std::vector<uint8_t>> deck_pending_media_bytes(const DeckState& deck, std::string_view shape_id) {
  return deck_pending_media_bytes(*deck.doc, shape_id);
}

DeckResult<uint64_t> deck_story_length(const DeckState& deck, std::string_view story_id) {
  auto text = deck_story_text(*deck.doc, story_id);
  if (!text) {
    if (deck_story_listed(*deck.doc, story_id)) return uint64_t{0};
    return err(std::move(text.error()));
  }
  return uint64_t{(*text)->length};
}

DeckResult<StorySnapshot> deck_read_story(const DeckState& deck, std::string_view story_id) {
  auto text = deck_story_text(*deck.doc, story_id);
  if (!text) {
    if (deck_story_listed(*deck.doc, story_id)) return story_empty_snapshot(story_id);
    return err(std::move(text.error()));
  }
  return story_read_snapshot(*text, story_id);
}

namespace {

// The most units of a paragraph's text walked to find the character at an offset.
constexpr uint64_t kKeptWalkUnits = 1024;

}  // namespace

std::optional<bool> deck_kept_offset_splits_pair(const StorySnapshot* story, uint64_t offset) {
  if (!story) return std::nullopt;
  const ParagraphStarts& starts = *story->paragraphStarts;
  if (offset >= story->length) return false;
  const size_t p = starts.paragraph_of(offset);
  uint64_t unit = starts[p];
  // A long paragraph's characters are found faster in the document than by walking its text.
  if (offset - unit > kKeptWalkUnits) return std::nullopt;
  for (const RunSnapshot& run : story->paragraphs[p].runs) {
    // A long run's pieces are walked in turn (each holds whole characters). ASCII holds one unit
    // a byte: it is passed without decoding each character. A character that starts at the
    // offset is no pair cut in two.
    std::optional<bool> inside;
    run.text.each_piece([&](std::string_view text) {
      if (inside) return;
      const size_t limit = static_cast<size_t>(std::min<uint64_t>(offset - unit, text.size()));
      size_t i = 0;
      for (uint64_t word; i + 8 <= limit; i += 8) {  // eight bytes at a time while all are ASCII
        std::memcpy(&word, text.data() + i, 8);
        if ((word & 0x8080808080808080ULL) != 0) break;
      }
      while (i < limit && static_cast<uint8_t>(text[i]) < 0x80) ++i;
      unit += i;
      if (unit == offset && i < text.size()) {
        inside = false;
        return;
      }
      while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const uint64_t units = bytes == 4 ? 2 : 1;
        if (unit + units > offset) {
          inside = unit < offset;
          return;
        }
        unit += units;
        i += bytes;
      }
    });
    if (inside) return inside;
  }
  // The offset is the paragraph's mark, or the runs do not fill the paragraph as the starts say.
  return unit == offset ? std::optional<bool>(false) : std::nullopt;
}

namespace {

// The story `id` among the shapes (depth first), with the shape whose stories list it.
std::pair<const ShapeSnapshot*, const StorySnapshot*> find_story_with_shape(const ShapeList& shapes,
                                                                            std::string_view id) {
  for (const ShapeSnapshot& shape : shapes) {
    for (const StorySnapshot& story : shape.textStories) {
      if (story.id == id) return {&shape, &story};
    }
    if (auto found = find_story_with_shape(shape.children, id); found.second) return found;
  }
  return {nullptr, nullptr};
}

}  // namespace

std::optional<KeptStory> deck_kept_story(const DeckState& deck, std::string_view story_id) {
  if (!deck.read_cache || !deck.read_cache->complete()) return std::nullopt;
  // An edit of a change held open reads the kept slides only while the change has written nothing.
  if (deck.staging && !deck_txn_changed_nothing(*deck.staging)) return std::nullopt;
  const std::string* slide_id = deck.read_cache->first_slide_reading_story(story_id);
  const DeckReadCache::Slide* slide = slide_id ? deck.read_cache->slide(*slide_id) : nullptr;
  if (!slide) return std::nullopt;
  const auto [shape, story] = find_story_with_shape(slide->snapshot->shapes, story_id);
  if (!story || !story->paragraphStarts) return std::nullopt;
  const ParagraphStarts& starts = *story->paragraphStarts;
  if (starts.size() != story->paragraphs.size() + 1 || starts.back() != story->length) return std::nullopt;
  return KeptStory{slide->snapshot.get(), shape, story};
}

const StorySnapshot* deck_kept_story_read(const DeckState& deck, std::string_view story_id) {
  const std::optional<KeptStory> kept = deck_kept_story(deck, story_id);
  return kept ? kept->story : nullptr;
}

bool deck_story_offset_splits_pair(const DeckState& deck, std::string_view story_id, uint64_t offset) {
  if (offset == 0) return false;
  return deck_story_offset_splits_pair(deck, story_id, offset, deck_kept_story_read(deck, story_id));
}

bool deck_story_offset_splits_pair(const DeckState& deck, std::string_view story_id, uint64_t offset,
                                   const StorySnapshot* kept) {
  if (offset == 0) return false;
  if (auto split = deck_kept_offset_splits_pair(kept, offset)) return *split;
  auto text = deck_story_text(*deck.doc, story_id);
  return text && story_offset_splits_pair(*text, offset);
}

DeckResult<CommentSnapshot> deck_read_comment(const DeckState& deck, const std::string& comment_id) {
  QP_DECK_TRY(comments, deck_root(*deck.doc, kRootComments));
  QP_DECK_TRY(flavor, deck_comment_flavor(*deck.doc));
  return comment_record_to_json(*comments, comment_id, *flavor);
}

DeckResult<std::vector<std::pair<std::string, std::string>>> deck_list_comments_by_slide(const DeckState& deck) {
  return deck_list_comments_by_slide(*deck.doc);
}

DeckResult<std::vector<CommentSnapshot>> deck_comments_list(const DeckState& deck) {
  return deck_comments_list(*deck.doc);
}

DeckResult<model::CommentFlavor> deck_comment_flavor(const DeckState& deck) { return deck_comment_flavor(*deck.doc); }

DeckResult<bool> deck_comments_pending_source(const DeckState& deck) {
  QP_DECK_TRY(meta, deck_root(*deck.doc, kRootMeta));
  return deck_map_get_bool(*meta, "commentsPendingSource").value_or(false);
}

std::optional<std::string> deck_pending_source_refusal(const DeckState& deck) {
  const crdt::Branch* meta = deck.doc->find_root(kRootMeta);
  if (meta == nullptr) return std::nullopt;
  static constexpr std::pair<const char*, const char*> kPendingMembers[] = {
      {"baselinesPendingSource", "baseline"}, {"spacingPendingSource", "spacing"}};
  for (const auto& [member, attribute] : kPendingMembers) {
    std::optional<std::string> text = deck_map_get_string(meta, member);
    if (text && deck_pending_source_refuses(*deck.doc, *text)) return std::string(attribute);
  }
  return std::nullopt;
}

DeckResult<DeckSnapshot> deck_snapshot(const DeckState& deck) { return deck_snapshot(*deck.doc, *deck_source_as_held(deck)); }

DeckResult<RenderSnapshot> deck_snapshot_for_render(DeckState& deck, uint64_t index) {
  QP_DECK_TRY(ids, deck_listed_slide_ids(deck));
  const uint64_t count = (*ids)->size();
  if (index >= count) {
    uint32_t shown = index > 4294967295ULL ? 4294967295u : static_cast<uint32_t>(index);
    return err(EditError::index_out_of_range(shown, static_cast<uint32_t>(count)));
  }
  QP_DECK_TRY(slide, deck_shared_slide(deck, (**ids)[index]));
  RenderSnapshot out;
  out.slide = **slide;
  out.index = index;
  const DeckReadCache& cache = *deck.read_cache;
  if (!deck_transaction_open(deck) && cache.size()) {
    out.widthEmu = cache.size()->first;
    out.heightEmu = cache.size()->second;
  } else {
    QP_DECK_TRY(size, deck_slide_size(deck));
    out.widthEmu = size->first;
    out.heightEmu = size->second;
  }
  return out;
}

bool deck_slide_shows_source(const DeckState& deck, const std::string& slide_id) {
  if (deck_transaction_open(deck) || deck.staging) return false;
  return deck_shows_package_as_opened(deck) || deck.read_cache->kept_since_opening(slide_id);
}

SlideParts deck_slide_parts(const DeckState& deck, const SlideSnapshot& slide) {
  // Its callers draw the slide from its package slide's tree.
  const SlidePartContext& context =
      deck.read_cache->contexts().get(*deck_source(deck), slide.sourcePartPath, slide.layoutPartPath);
  return SlideParts{context.source, context.layout.layout, context.layout.master};
}

bool deck_holds_waiting_updates(const DeckState& deck) {
  return crdt::has_pending(*deck.doc) || !deck.held_updates.empty();
}

DeckStatus deck_visit_slide_order(const DeckState& deck, const std::function<bool(const std::string&)>& visit) {
  QP_DECK_TRY(order, deck_slide_order(*deck.doc));
  crdt_array_visit_strings(*order, visit);
  return Unit{};
}

DeckResult<SlideSnapshot> deck_read_slide_snapshot(const DeckState& deck, const std::string& slide_id) {
  return deck_read_slide_snapshot(*deck.doc, *deck_source_as_held(deck), slide_id, &deck.read_cache->contexts());
}

namespace {

// A walk down the shape trees looking for the first of `wanted` that a shape lists.
struct StoryPlaceWalk {
  const crdt::Branch* shapes = nullptr;
  const model::PptxPackage* package = nullptr;  // where shapes opening wrote find their elements
  const std::unordered_set<std::string>* wanted = nullptr;
  std::vector<std::string> path;  // ids from the top-level shape down
};

// Whether the shape, or a shape below it, reads one of `wanted` (its stories and members as a
// snapshot reads them, deck_shape_identity): the first one found, or none. Fails (nullopt
// outside) when the records cannot be walked as a snapshot reads them: missing, nested too deep,
// or in a cycle.
std::optional<std::optional<std::string>> shape_tree_wanted_story(StoryPlaceWalk& walk, const std::string& shape_id) {
  using Found = std::optional<std::string>;
  if (walk.path.size() >= kMaxShapeNesting ||
      std::find(walk.path.begin(), walk.path.end(), shape_id) != walk.path.end()) {
    return std::nullopt;
  }
  const crdt::Branch* map = deck_map_type(walk.shapes, shape_id, crdt::TypeRef::Map);
  if (map == nullptr) return std::nullopt;
  ShapeIdentity identity = deck_shape_identity(map, shape_id, walk.package);
  for (auto& story : identity.storyIds) {
    if (walk.wanted->count(story)) return Found{std::move(story)};
  }
  walk.path.push_back(shape_id);
  for (const auto& child : identity.childIds) {
    if (!deck_map_type(walk.shapes, child, crdt::TypeRef::Map)) continue;  // a member without a record reads as none
    auto found = shape_tree_wanted_story(walk, child);
    if (!found || *found) return found;
  }
  walk.path.pop_back();
  return Found{};
}

}  // namespace

std::optional<std::vector<SlideSnapshot>> deck_read_slides_named_or_holding(const DeckState& deck,
                                                                            std::unordered_set<std::string> named,
                                                                            std::unordered_set<std::string> stories) {
  auto order = deck_slide_order(*deck.doc);
  auto slides = deck_root(*deck.doc, kRootSlides);
  auto shapes = deck_root(*deck.doc, kRootShapes);
  if (!order || !slides || !shapes) return std::nullopt;
  // One pass over the slide order, as the deck lists its slides (each id once, at its first
  // entry naming a slide record): every story is placed on the first slide whose shapes hold it,
  // and the named slides are read in that order.
  StoryPlaceWalk walk{*shapes, deck_source_as_held(deck), &stories, {}};
  std::unordered_set<std::string> listed;
  std::vector<SlideSnapshot> out;
  bool failed = false;
  // Places the stories not yet placed that the slide's shapes hold; false when they cannot be
  // walked.
  auto place = [&](const std::string& slide_id, const crdt::Branch* slide, bool& holds) {
    const crdt::Branch* shape_order = deck_slide_shape_order(slide);
    if (shape_order == nullptr) return true;  // a slide without a list holds no shapes
    bool ok = true;
    crdt_array_visit_strings(shape_order, [&](const std::string& shape) {
      if (!crdt::map_has(*shapes, shape) || !shape_listed_at_home(walk.package, shape, slide_id, {})) return true;
      // Found stories leave `stories`, so each is placed on its first slide only.
      for (;;) {
        auto found = shape_tree_wanted_story(walk, shape);
        walk.path.clear();
        if (!found) return ok = false;
        if (!*found) return !stories.empty();
        stories.erase(**found);
        holds = true;
      }
    });
    return ok;
  };
  crdt_array_visit_strings(*order, [&](const std::string& id) {
    const crdt::Branch* slide = deck_map_type(*slides, id, crdt::TypeRef::Map);
    if (slide == nullptr || !listed.insert(id).second) return true;
    bool holds = false;
    if (!stories.empty() && !place(id, slide, holds)) return !(failed = true);
    if (holds) named.insert(id);
    if (named.count(id)) {
      auto read = deck_read_slide_snapshot(deck, id);
      if (!read) return !(failed = true);
      out.push_back(std::move(*read));
    }
    return named.size() > out.size() || !stories.empty();
  });
  if (failed) return std::nullopt;
  // A name without a slide, or a story on none, fails somewhere; the whole snapshot tells where.
  if (!stories.empty() || out.size() != named.size()) return std::nullopt;
  return out;
}

DeckResult<std::pair<int64_t, int64_t>> deck_slide_size(const DeckState& deck) {
  QP_DECK_TRY(meta, deck_root(*deck.doc, kRootMeta));
  return deck_read_slide_size(*meta, *deck_source_as_held(deck));
}

DeckResult<DeckSnapshot> deck_rebuilt_snapshot(const DeckState& deck) {
  QP_DECK_TRY(rebuilt, package_from_meta(deck));
  return std::move(rebuilt->snapshot);
}

std::optional<ShapeSource> deck_shape_source(const DeckState& deck, std::string_view slide_id,
                                             std::string_view shape_id) {
  auto slide = deck_slide_map(*deck.doc, slide_id);
  auto shape = deck_shape_map(*deck.doc, shape_id);
  if (!slide || !shape) return std::nullopt;
  const uint32_t source_id = deck_shape_identity(*shape, std::string(shape_id), deck_source_as_held(deck)).sourceId;
  const model::Slide* opened = package_opening_slide(*deck_source_as_held(deck), slide_id);
  return ShapeSource{opened ? std::optional<std::string>(opened->partPath) : std::nullopt, source_id};
}

void deck_set_max_pending_structs(DeckState& deck, uint64_t max_pending_structs) {
  deck.doc->set_max_pending_structs(max_pending_structs);
}

}  // namespace qp::deck
