// Saving the deck's comments into the package: each listed slide's comment part and the
// package's comment-author part in the flavour being saved. Existing parts are patched in place
// at byte level (comment_patch.h), missing ones are written whole (comment_write.h) with their
// content type and relationship, parts whose lists became empty are dropped, and when the
// flavour differs from the one the source package used, the other flavour's parts go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/parse_error.h"
#include "base/result.h"
#include "deck/front/deck.h"
#include "model/comment.h"
#include "model/package.h"
#include "save/comment_write.h"
#include "save/save_services.h"
#include "xml/limits.h"

namespace qp::save {

inline constexpr std::string_view kLegacyCommentContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.comments+xml";
inline constexpr std::string_view kModernCommentContentType = "application/vnd.ms-powerpoint.comments+xml";
inline constexpr std::string_view kLegacyAuthorsContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.commentAuthors+xml";
inline constexpr std::string_view kModernAuthorsContentType = "application/vnd.ms-powerpoint.authors+xml";

// The comments of one slide as they are to be saved.
struct SlideCommentSave {
  std::string slidePartPath;  // the slide's part, source or new
  uint32_t slideId = 0;       // its id in the presentation's slide list
  std::vector<CommentPartEntry> comments;  // top-level comments, replies nested (modern)
  // How the deck names the slide: its source part, or (for a slide made in the deck) its
  // position among the deck's slides. `comment_save_from_decks` sets these and leaves the two
  // fields above empty for a new slide; the synchroniser fills them from the slide it creates.
  std::optional<std::string> sourcePartPath{};
  uint64_t position = 0;

  bool operator==(const SlideCommentSave&) const = default;
};

// Everything the comment phase of a save writes.
struct CommentSave {
  std::vector<CommentAuthorEntry> authors;
  std::vector<SlideCommentSave> slides;
  model::CommentFlavor flavor = model::CommentFlavor::Legacy;

  bool operator==(const CommentSave&) const = default;
};

// What the comment phase must write for `current` against the `baseline` snapshot of the source
// package: none when the comments need no rewriting (unchanged, or gone only with their deleted
// slides). Comments loaded from the package keep their source id, author and number; comments made
// in the deck get a GUID from their deck id and an author found by name and initials, or a new one.
// Only slides whose comments changed are listed, unless the flavour changed. Source slides get
// their part and id here; slides made in the deck keep an empty `slidePartPath`.
std::optional<CommentSave> comment_save_from_decks(const deck::DeckSnapshot& current,
                                                   const deck::DeckSnapshot& baseline,
                                                   const model::PptxPackage& package);

// The comment phase of the part synchroniser. `source` is the package as opened (its
// relationships, slides, presentation part and recorded flavour); `dropped` collects the names
// of the parts this phase removes so the assembly leaves them out, and loses the names it
// writes again. A listed slide without a part path (a new slide not filled in) is skipped. Fails with the parse errors of the parts it patches and of the content types and
// relationship parts it edits.
Status<PptxParseError> comment_parts_sync(PartStore& store, const model::PptxPackage& source,
                                          const CommentSave& save, std::unordered_set<std::string>& dropped,
                                          xml::ParseBudget& budget);

// The authors part brought up to date: legacy "lastIdx" raised where the entry's is higher
// (never lowered), authors whose id the part does not hold appended with their own namespace
// declaration; every other byte kept.
Result<std::string, PptxParseError> comment_authors_part_patch(std::string_view bytes, std::string_view part_name,
                                                               const std::vector<CommentAuthorEntry>& authors,
                                                               model::CommentFlavor flavor, xml::ParseBudget& budget);

// A legacy author of `save` whose id an existing author element holds under another name or
// initials would have the new comments credited to that person: such an author gets the next
// free id, and its comments follow. `existing` is the current authors part, if any.
Status<PptxParseError> comment_save_free_legacy_author_ids(CommentSave& save, const std::vector<uint8_t>* existing,
                                                           std::string_view part_name, xml::ParseBudget& budget);

}  // namespace qp::save
