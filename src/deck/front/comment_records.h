// The deck's comment edits within one change (deck_edit_change), and the record lookups and checks
// they share. Each edit runs in one transaction under the caller's origin and makes every check
// that can fail before its first write, so a refused edit commits an empty transaction; callers
// make them through the forms of deck/front/comments_edit.h, which close the undo step around each.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/transaction.h"
#include "deck/front/comments_edit.h"
#include "deck/store/deck_state.h"
#include "deck/edit_error.h"
#include "model/comment.h"

namespace qp::deck {

// The record under `comment_id` in the comments map; CommentNotFound when absent or not a map.
DeckResult<crdt::Branch*> comments_get_record(const crdt::Branch* comments, const std::string& comment_id);
// InvalidComment unless "commentFlavor" reads as modern; "missing pptx:meta".
DeckStatus deck_require_modern_comments(const crdt::Doc& doc);
// The keys of the records whose stored "parentId" is exactly `comment_id`, in map order.
std::vector<std::string> comment_collect_reply_ids(const crdt::Branch* comments, std::string_view comment_id);

// The four texts must be storable in XML ("invalid text"), the author with the initials and the
// time must each fit the attributes the save writes them into under `limits` (the deck's
// opening limits), and the text must not be empty (`empty_message`).
DeckStatus comment_check_input(const CommentInput& input, const xml::ParseLimits& limits, const char* empty_message);

// Both take the new record's identifier (`deck_new_comment_id`) before the transaction opens;
// a comment takes it only once its slide is found ("slide {} was not found" uses none), a
// reply before its parent is checked.
DeckResult<CommentEdit> deck_add_comment(DeckState& deck, EditOrigin origin, const std::string& slide_id,
                                         const CommentInput& input, double x, double y);
DeckResult<CommentEdit> deck_reply_to_comment(DeckState& deck, EditOrigin origin, const std::string& parent_id,
                                              const CommentInput& input);
DeckResult<CommentEdit> deck_set_comment_status(DeckState& deck, EditOrigin origin, const std::string& comment_id,
                                                bool resolved);
// Removes the record and its direct replies (by stored parent).
DeckResult<CommentEdit> deck_remove_comment(DeckState& deck, EditOrigin origin, const std::string& comment_id);
// Writes "commentFlavor"; refused once the deck has any comment record.
DeckStatus deck_set_comment_flavor(DeckState& deck, EditOrigin origin, model::CommentFlavor flavor);

}  // namespace qp::deck
