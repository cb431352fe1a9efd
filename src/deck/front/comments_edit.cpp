#include "deck/front/comments_edit.h"

#include "deck/deck_try.h"
#include "deck/front/comment_records.h"

namespace qp::deck {

namespace {

// Runs `edit` as an undo step of its own.
template <class Edit>
auto own_undo_step(DeckState& deck, Edit&& edit) {
  deck_add_undo_barrier(deck);
  auto done = edit();
  deck_add_undo_barrier(deck);
  return done;
}

}  // namespace

DeckResult<CommentEdit> deck_add_comment_step(DeckState& deck, EditOrigin origin, const std::string& slide_id,
                                              const CommentInput& input, double x, double y) {
  QP_DECK_TRY(checked, comment_check_input(input, deck.parse_limits, "comment text is empty"));
  return own_undo_step(deck, [&] { return deck_add_comment(deck, origin, slide_id, input, x, y); });
}

DeckResult<CommentEdit> deck_reply_to_comment_step(DeckState& deck, EditOrigin origin, const std::string& parent_id,
                                                   const CommentInput& input) {
  QP_DECK_TRY(checked, comment_check_input(input, deck.parse_limits, "reply text is empty"));
  return own_undo_step(deck, [&] { return deck_reply_to_comment(deck, origin, parent_id, input); });
}

DeckResult<CommentEdit> deck_set_comment_status_step(DeckState& deck, EditOrigin origin,
                                                     const std::string& comment_id, bool resolved) {
  return own_undo_step(deck, [&] { return deck_set_comment_status(deck, origin, comment_id, resolved); });
}

DeckResult<CommentEdit> deck_remove_comment_step(DeckState& deck, EditOrigin origin, const std::string& comment_id) {
  return own_undo_step(deck, [&] { return deck_remove_comment(deck, origin, comment_id); });
}

DeckStatus deck_set_comment_flavor_step(DeckState& deck, EditOrigin origin, model::CommentFlavor flavor) {
  return own_undo_step(deck, [&] { return deck_set_comment_flavor(deck, origin, flavor); });
}

}  // namespace qp::deck
