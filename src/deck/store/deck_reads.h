// Reads of a live deck for the libraries above it (requests, export, saving, rendering, the
// module): each takes the DeckState and gives plain values (snapshots, texts, numbers), so that
// no caller looks at the deck's records or their members itself. Errors are those of the record
// readers they stand for (lookups.h, map_access.h, story.h, comments_read.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "deck/store/deck_handle.h"
#include "deck/edit_error.h"
#include "deck/slide_parts.h"
#include "deck/snapshot.h"
#include "model/comment.h"
#include "model/package.h"
#include "model/theme.h"

namespace qp::deck {

// The slides in slide order as the deck shows them: each listed id once, entries without a
// slide record skipped ("missing slide order", "missing pptx:slides").
DeckResult<std::vector<ListedSlide>> deck_listed_slides(const DeckState& deck);

// A listed slide with the source part its record names.
struct ListedSlideSource {
  std::string id;
  std::optional<std::string> sourcePartPath;
};
// The listed slides as `deck_listed_slides` gives them, with the source part each reads with
// (`slide_part_paths`: the part opening wrote it from; none for a slide made later).
DeckResult<std::vector<ListedSlideSource>> deck_listed_slide_sources(const DeckState& deck);

// The notes a slide record stores itself, when they are a string (none when its notes come
// from the package); SlideNotFound when the slide has no record.
DeckResult<std::optional<std::string>> deck_slide_stored_notes(const DeckState& deck, std::string_view slide_id);
// The slide's notes as a snapshot reads them: the stored ones, else those of its package slide,
// else empty. SlideNotFound when the slide has no record.
DeckResult<std::string> deck_slide_notes(const DeckState& deck, std::string_view slide_id);

// A slide's header as a snapshot reads it ("missing slide {}" when the slide has no record),
// with `package` supplying its theme.
DeckResult<SlideHeader> deck_read_slide(const DeckState& deck, const model::PptxPackage& package,
                                        std::string_view slide_id);
// One shape record read whole, without its stories and members ("missing shape {}").
DeckResult<ShapeRecordRead> deck_read_shape_record(const DeckState& deck, const std::string& shape_id,
                                                   const model::Theme* theme);
// The shape's stored graphic payload (a table's or chart's JSON), when it is a string;
// ShapeNotFound when the shape has no record.
DeckResult<std::optional<std::string>> deck_shape_graphic_json(const DeckState& deck, std::string_view shape_id);
// The decoded bytes of a picture the deck holds but the package does not yet.
DeckResult<std::vector<uint8_t>> deck_pending_media_bytes(const DeckState& deck, std::string_view shape_id);

// The units a story's document holds, every paragraph mark one, without reading it (a reader
// with a budget looks before it reads; the story reads one longer where its document lacks the
// final mark, and a listed story without a text holds none); StoryNotFound when absent and
// listed by no shape.
DeckResult<uint64_t> deck_story_length(const DeckState& deck, std::string_view story_id);
// One story read as a snapshot, its marks checked first; a story a shape lists whose document
// holds no text under its id reads as the empty story (`deck_read_listed_story`); StoryNotFound
// when absent and listed by no shape.
DeckResult<StorySnapshot> deck_read_story(const DeckState& deck, std::string_view story_id);
// The kept read of a story, with its paragraph starts, while the document stands as that read
// (no open transaction of the deck has changed anything since the last commit); null otherwise.
const StorySnapshot* deck_kept_story_read(const DeckState& deck, std::string_view story_id);
// The same kept read with the slide read and the shape that hold it (the first slide in list
// order that reads the story), under the same conditions; none otherwise.
struct KeptStory {
  const SlideSnapshot* slide = nullptr;
  const ShapeSnapshot* shape = nullptr;
  const StorySnapshot* story = nullptr;
};
std::optional<KeptStory> deck_kept_story(const DeckState& deck, std::string_view story_id);
// Whether `offset` falls between the two units of one character of the story (a high surrogate
// before it, a low one at it), found at the offset without reading the story; false for a
// missing story and an offset outside it. `kept` is the story's kept read where the caller has
// looked it up (`deck_kept_story_read`; null: the document is asked).
bool deck_story_offset_splits_pair(const DeckState& deck, std::string_view story_id, uint64_t offset);
// The same told by the story's kept read alone (`story`, as deck_kept_story_read gives it): none
// where there is none, or where it does not tell (the document is then asked).
std::optional<bool> deck_kept_offset_splits_pair(const StorySnapshot* story, uint64_t offset);
bool deck_story_offset_splits_pair(const DeckState& deck, std::string_view story_id, uint64_t offset,
                                   const StorySnapshot* kept);

// One comment record as a snapshot ("comment {} is not a map").
DeckResult<CommentSnapshot> deck_read_comment(const DeckState& deck, const std::string& comment_id);
// (comment id, slide id) of every comment whose slide exists, in the deck's comment order.
DeckResult<std::vector<std::pair<std::string, std::string>>> deck_list_comments_by_slide(const DeckState& deck);
// The comments whose slide exists, in the deck's comment order.
DeckResult<std::vector<CommentSnapshot>> deck_comments_list(const DeckState& deck);
DeckResult<model::CommentFlavor> deck_comment_flavor(const DeckState& deck);
// Whether restored comments still wait for attributes from the source file
// ("commentsPendingSource"); "missing pptx:meta".
DeckResult<bool> deck_comments_pending_source(const DeckState& deck);

// The run attribute ("baseline" or "spacing") of restored text whose source attributes are
// still pending, which a save would drop: the first pending list that names a character the
// document holds, or does not read; none when nothing waits.
std::optional<std::string> deck_pending_source_refusal(const DeckState& deck);

// Whether the slide under `slide_id` shows its source slide as the opening read it: no change
// reached the deck since it was opened, or the slide the deck keeps under that id is still the
// opening's read. False while a transaction of the deck is open.
bool deck_slide_shows_source(const DeckState& deck, const std::string& slide_id);

// The whole deck read from its document at this moment, its package supplying themes, notes and
// placeholders.
DeckResult<DeckSnapshot> deck_snapshot(const DeckState& deck);
// The render snapshot of the slide at `index`: the slide looked up by its position in the listed
// slide ids and taken from the slides the deck keeps (read and kept where it is not kept), so that
// its cost follows the slide, not the deck. IndexOutOfRange past the last slide.
DeckResult<RenderSnapshot> deck_snapshot_for_render(DeckState& deck, uint64_t index);
// The source slide, layout and master of `slide` as `find_layout_by_part_path` finds them, looked
// up through what the deck keeps by part path rather than by a walk over the package's slides.
SlideParts deck_slide_parts(const DeckState& deck, const SlideSnapshot& slide);

// Whether the deck holds peers' updates it has not integrated yet: updates its document keeps
// until the changes they build on arrive, or updates held back to be adopted later.
bool deck_holds_waiting_updates(const DeckState& deck);

// The string entries of the slide order, handed to `visit` in order until it returns false
// ("missing slide order"); entries are not checked against the slide records.
DeckStatus deck_visit_slide_order(const DeckState& deck, const std::function<bool(const std::string&)>& visit);
// One slide read as the whole snapshot reads it ("missing slide {}"), with what the read takes
// from the package kept in the deck's read cache.
DeckResult<SlideSnapshot> deck_read_slide_snapshot(const DeckState& deck, const std::string& slide_id);
// The listed slides (deck_listed_slides) that `named` names or whose shapes hold one of
// `stories`, in deck order, each read as `deck_read_slide_snapshot` reads it. A story is placed
// on the first listed slide whose shape order holds it, in a top-level shape or one below it;
// the walk ends once every named slide is read and every story placed. None when the records
// cannot be walked as a snapshot walks them (a root missing, a slide without a shape order, a
// shape below a listed one without a record, shapes nested too deep or in a cycle, a slide that
// does not read), a story is on no listed slide, or a name is not a listed slide.
std::optional<std::vector<SlideSnapshot>> deck_read_slides_named_or_holding(const DeckState& deck,
                                                                            std::unordered_set<std::string> named,
                                                                            std::unordered_set<std::string> stories);

// The slide size the deck reads (`deck_read_slide_size`): "missing pptx:meta" when the meta map
// is gone.
DeckResult<std::pair<int64_t, int64_t>> deck_slide_size(const DeckState& deck);

// Where a shape came from: its slide's source part (none for a slide made later) and the shape's
// source id.
struct ShapeSource {
  std::optional<std::string> slideSourcePartPath;
  uint32_t sourceId = 0;
};
// None when the slide or the shape has no record, or the shape's source id does not read.
std::optional<ShapeSource> deck_shape_source(const DeckState& deck, std::string_view slide_id,
                                             std::string_view shape_id);

// The cap on what the deck's document keeps waiting for missing updates.
void deck_set_max_pending_structs(DeckState& deck, uint64_t max_pending_structs);

// The deck rebuilt into a package as a save writes it, read as a snapshot: what the deck's
// records make, failing (InvalidDeckState) where the records do not make a package or a story is
// not text with well-formed marks.
DeckResult<DeckSnapshot> deck_rebuilt_snapshot(const DeckState& deck);

}  // namespace qp::deck
