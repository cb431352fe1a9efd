/*
 * Reads slides, shapes, stories and comments out of a live deck as plain values. Most functions
 * find the root or record they need in the deck's document and pass it to a reader that works on
 * the document or its branches; a failed lookup returns its error to the caller through
 * QP_DECK_TRY. The functions on pending sources instead decide whether ids listed in the meta map
 * still have items present in the document.
 */
#include "deck/deck_reads.h"

#include <algorithm>
#include <utility>

#include "crdt/apply_update.h"
#include "deck/comments_read.h"
#include "deck/deck_snapshot.h"
#include "deck/deck_try.h"
#include "deck/layout.h"
#include "deck/lookups.h"
#include "deck/map_access.h"
#include "deck/story.h"

namespace qp::deck {

DeckResult<std::vector<ListedSlide>> deck_listed_slides(const DeckState& deck) {
  return deck_listed_slides(*deck.doc);
}

// Keeps the order of the listed slides and pairs each id with the part path stored in its slide
// record.
DeckResult<std::vector<ListedSlideSource>> deck_listed_slide_sources(const DeckState& deck) {
  QP_DECK_TRY(listed, deck_listed_slides(*deck.doc));
  QP_DECK_TRY(slides, deck_root(*deck.doc, kRootSlides));
  std::vector<ListedSlideSource> out;
  out.reserve(listed->size());
  for (ListedSlide& slide : *listed) {
    // The record is looked up before the next line moves the id out of the listed slide.
    const crdt::Branch* map = deck_map_type(*slides, slide.id, crdt::TypeRef::Map);
    ListedSlideSource entry{std::move(slide.id), deck_map_get_string(map, members::kSourcePartPath)};
    out.push_back(std::move(entry));
  }
  return out;
}

// Gives just what the slide's own record stores: an empty optional means it holds no notes text,
// while an error means the slide's map was not obtained. deck_slide_notes also consults the source
// package.
DeckResult<std::optional<std::string>> deck_slide_stored_notes(const DeckState& deck, std::string_view slide_id) {
  QP_DECK_TRY(map, deck_slide_map(*deck.doc, slide_id));
  return deck_map_get_string(*map, members::kNotes);
}

DeckResult<std::string> deck_slide_notes(const DeckState& deck, std::string_view slide_id) {
  static const model::PptxPackage kNoPackage;
  QP_DECK_TRY(map, deck_slide_map(*deck.doc, slide_id));
  // Without a source package the reader gets an empty slide list, so only the record itself can
  // supply notes.
  const model::PptxPackage& package = deck.source_package ? *deck.source_package : kNoPackage;
  return deck_read_slide_notes(*map, package.slides);
}

// The package comes from the caller here and need not be the deck's own source package.
DeckResult<SlideHeader> deck_read_slide(const DeckState& deck, const model::PptxPackage& package,
                                        std::string_view slide_id) {
  return deck_read_slide(*deck.doc, package, slide_id);
}

DeckResult<ShapeRecordRead> deck_read_shape_record(const DeckState& deck, const std::string& shape_id,
                                                   const model::Theme* theme) {
  QP_DECK_TRY(shapes, deck_root(*deck.doc, kRootShapes));
  return deck_read_shape_record(*shapes, shape_id, theme);
}

DeckResult<std::optional<std::string>> deck_shape_graphic_json(const DeckState& deck, std::string_view shape_id) {
  return deck_shape_graphic_json(*deck.doc, shape_id);
}

DeckResult<std::vector<uint8_t>> deck_pending_media_bytes(const DeckState& deck, std::string_view shape_id) {
  return deck_pending_media_bytes(*deck.doc, shape_id);
}

DeckResult<uint64_t> deck_story_length(const DeckState& deck, std::string_view story_id) {
  QP_DECK_TRY(text, deck_story_text(*deck.doc, story_id));
  // The first dereference opens the result, the second follows the branch it holds; the length is
  // the branch's own count, so no text is read.
  return uint64_t{(*text)->length};
}

DeckResult<StorySnapshot> deck_read_story(const DeckState& deck, std::string_view story_id) {
  QP_DECK_TRY(text, deck_story_text(*deck.doc, story_id));
  return story_read_snapshot(*text, story_id);
}

DeckResult<CommentSnapshot> deck_read_comment(const DeckState& deck, const std::string& comment_id) {
  QP_DECK_TRY(comments, deck_root(*deck.doc, kRootComments));
  return comment_record_to_json(*comments, comment_id);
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
  // A missing flag counts as false; only a failure to get the meta root is an error.
  return deck_map_get_bool(*meta, "commentsPendingSource").value_or(false);
}

bool deck_pending_source_refuses(const crdt::Doc& doc, std::string_view text) {
  // A list that is not wholly readable refuses.
  std::optional<std::vector<crdt::Id>> ids = deck_pending_source_ids(text);
  if (!ids) return true;
  // One listed id whose item is present is enough to refuse; a readable but empty list refuses
  // nothing.
  return std::any_of(ids->begin(), ids->end(), [&](const crdt::Id& id) { return crdt::is_item_present(doc, id); });
}

// Returns the name of the attribute that refuses, or nothing when none does.
std::optional<std::string> deck_pending_source_refusal(const DeckState& deck) {
  const crdt::Branch* meta = deck.doc->find_root(kRootMeta);
  // Without a meta root no pending list can exist, so this is no refusal and no error.
  if (meta == nullptr) return std::nullopt;
  static constexpr std::pair<const char*, const char*> kPendingMembers[] = {
      {"baselinesPendingSource", "baseline"}, {"spacingPendingSource", "spacing"}};
  // The order decides which name is reported: when both lists refuse, the caller hears only of
  // baseline.
  for (const auto& [member, attribute] : kPendingMembers) {
    std::optional<std::string> text = deck_map_get_string(meta, member);
    // An absent member is passed over, while one that is present but unreadable refuses.
    if (text && deck_pending_source_refuses(*deck.doc, *text)) return std::string(attribute);
  }
  return std::nullopt;
}

// The deck must hold its source package here and in the render snapshot below, as both dereference
// it directly.
DeckResult<DeckSnapshot> deck_snapshot(const DeckState& deck) { return deck_snapshot(*deck.doc, *deck.source_package); }

DeckResult<RenderSnapshot> deck_snapshot_for_render(const DeckState& deck, uint64_t index) {
  return deck_snapshot_for_render(*deck.doc, *deck.source_package, index);
}

// Takes a mutable deck, unlike the reads above, because the limit is set on the document itself.
void deck_set_max_pending_structs(DeckState& deck, uint64_t max_pending_structs) {
  deck.doc->set_max_pending_structs(max_pending_structs);
}

}  // namespace qp::deck
