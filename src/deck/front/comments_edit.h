// Editing the deck's comments as callers make them: adding a comment or a reply, resolving,
// removing, and fixing the deck's comment flavour. Each is one change of the deck under the
// caller's origin and an undo step of its own; a refused edit changes nothing.
// (The edits within one change, and the record lookups they share: deck/front/comment_records.h.)
#pragma once

#include <optional>
#include <string>

#include "deck/store/deck_handle.h"
#include "deck/edit_error.h"
#include "model/comment.h"

namespace qp::deck {

// What an edit did: the comment, its slide, its (effective) parent and its resolved state.
struct CommentEdit {
  std::string commentId;
  std::string slideId;
  std::optional<std::string> parentId;
  bool resolved = false;
};

// The texts of a new comment or reply, as given by the caller.
struct CommentInput {
  std::string author;
  std::string initials;
  std::string text;
  std::string created;
};

// The comment edits as the module makes them, one call each: a new comment's or reply's four
// texts checked first (storable in XML, "invalid text"; the text not empty, "comment text is
// empty" or "reply text is empty"), then the edit between two undo barriers, so that every
// accepted comment edit is an undo step of its own. A comment takes its identifier only once its
// slide is found; a reply takes one before its parent is checked.
DeckResult<CommentEdit> deck_add_comment_step(DeckState& deck, EditOrigin origin, const std::string& slide_id,
                                              const CommentInput& input, double x, double y);
DeckResult<CommentEdit> deck_reply_to_comment_step(DeckState& deck, EditOrigin origin, const std::string& parent_id,
                                                   const CommentInput& input);
DeckResult<CommentEdit> deck_set_comment_status_step(DeckState& deck, EditOrigin origin,
                                                     const std::string& comment_id, bool resolved);
DeckResult<CommentEdit> deck_remove_comment_step(DeckState& deck, EditOrigin origin, const std::string& comment_id);
DeckStatus deck_set_comment_flavor_step(DeckState& deck, EditOrigin origin, model::CommentFlavor flavor);

}  // namespace qp::deck
