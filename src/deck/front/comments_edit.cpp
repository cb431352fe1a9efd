/*
 * Adds, answers, resolves and removes the records of the deck's comments map, and sets the comment
 * flavour the deck holds. Each edit is a pair: a function whose body runs inside
 * `deck_edit_change`, and a `_step` form that puts undo barriers around it. The checks of a new
 * record's texts sit in the step forms, so code that calls the inner functions directly has to run
 * `comment_check_input` first. Replies are records of the same map as the comments they answer,
 * tied to them by `parentId` alone.
 */
#include "deck/front/comments_edit.h"

#include "crdt/map.h"
#include "deck/store/comment_ids.h"
#include "deck/front/comment_records.h"
#include "deck/store/comments_read.h"
#include "deck/door/change.h"
#include "deck/deck_try.h"
#include "deck/front/edit_values.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/front/text_edit.h"

namespace qp::deck {

namespace {

constexpr const char* kLegacyRefusal =
    "legacy comments carry no replies or status; switch the deck to modern comments";

EditError invalid_comment(std::string text) { return EditError::with_text(EditError::Kind::InvalidComment, std::move(text)); }

DeckStatus put_text(crdt::Transaction& txn, crdt::Branch* map, const char* key, const std::string& value) {
  return deck_put_string(txn, map, key, value);
}

// Writes a new record in the key order every writer uses: id, slideId, author, initials, text,
// created, x, y, parentId (replies only), resolved.
DeckStatus write_record(crdt::Transaction& txn, crdt::Branch* comments, const std::string& id,
                        const std::string& slide_id, const CommentInput& input, double x, double y,
                        const std::optional<std::string>& parent_id) {
  // The new map is made inside the comments map first and filled afterwards, through the branch
  // this call returns. A failed call and a null branch are both reported as a broken deck state.
  auto made = crdt::map_set(txn, comments, id, crdt::Input::shared(crdt::TypeRef::Map));
  if (!made || !*made) return err(EditError::invalid_deck_state("could not create comment " + id));
  crdt::Branch* record = *made;
  // A failed put returns at once with the later keys unwritten, so taking back the partial record
  // is left to the change the caller holds open.
  QP_DECK_TRY(a, put_text(txn, record, "id", id));
  QP_DECK_TRY(b, put_text(txn, record, "slideId", slide_id));
  QP_DECK_TRY(c, put_text(txn, record, "author", input.author));
  QP_DECK_TRY(d, put_text(txn, record, "initials", input.initials));
  QP_DECK_TRY(e, put_text(txn, record, "text", input.text));
  QP_DECK_TRY(f, put_text(txn, record, "created", input.created));
  QP_DECK_TRY(g, deck_put_number(txn, record, "x", x));
  QP_DECK_TRY(h, deck_put_number(txn, record, "y", y));
  // The key is left out for a top-level comment, not written empty: its absence is what tells a
  // comment from a reply in `comment_collect_reply_ids`.
  if (parent_id) {
    QP_DECK_TRY(i, put_text(txn, record, "parentId", *parent_id));
  }
  return deck_put_bool(txn, record, "resolved", false);
}

// A new comment's position as the deck holds it: on a legacy deck the grid of eighths of a point
// that the legacy part stores, so the stored value is the one every read and the save give.
double comment_position(model::CommentFlavor flavor, double emu) {
  // Modern positions pass through unchanged. The legacy branch converts to the stored coordinate
  // and back; at 12700 EMU to a point, one step of that grid is 1587.5 EMU.
  if (flavor != model::CommentFlavor::Legacy) return emu;
  return static_cast<double>(comment_position_emu(flavor, comment_coordinate_emu(emu)));
}

}  // namespace

// Turns a null lookup into `CommentNotFound` carrying the identifier, so callers can use the
// returned record without a null check of their own.
DeckResult<crdt::Branch*> comments_get_record(const crdt::Branch* comments, const std::string& comment_id) {
  crdt::Branch* record = deck_map_type(comments, comment_id, crdt::TypeRef::Map);
  if (!record) return err(EditError::with_text(EditError::Kind::CommentNotFound, comment_id));
  return record;
}

DeckStatus deck_require_modern_comments(const crdt::Doc& doc) {
  QP_DECK_TRY(flavor, deck_comment_flavor(doc));
  if (*flavor != model::CommentFlavor::Modern) return err(invalid_comment(kLegacyRefusal));
  return Unit{};
}

// Scans the whole map, because a comment keeps no list of its replies. With c1, c2 (`parentId` c1)
// and c3 (no parent), asking for c1 gives c2. The identifiers are copied out, so a caller may
// remove records while it walks the result.
std::vector<std::string> comment_collect_reply_ids(const crdt::Branch* comments, std::string_view comment_id) {
  std::vector<std::string> out;
  for (auto& [key, value] : crdt::map_entries(comments)) {
    // The kind and the pointer are tested before the branch's own type is read; entries that are
    // not maps are passed over.
    if (value.kind != crdt::Value::Kind::Type || !value.type || value.type->type != crdt::TypeRef::Map) continue;
    // A record without `parentId` gives an empty optional, which equals no text, so top-level
    // comments never match.
    if (deck_map_get_string(value.type, "parentId") == comment_id) out.push_back(key);
  }
  return out;
}

// The first failing check decides the error: characters of all four texts, then lengths, then
// emptiness. Author, initials and created may be empty; the text may not. `empty_message` lets
// comments and replies word that refusal differently.
DeckStatus comment_check_input(const CommentInput& input, const xml::ParseLimits& limits, const char* empty_message) {
  for (const std::string* text : {&input.author, &input.initials, &input.text, &input.created}) {
    QP_DECK_TRY(ok, text_check_xml_chars(*text));
  }
  // Author and initials are measured as one joined text, so they share the limit: 10 bytes and 2
  // bytes count as 12.
  QP_DECK_TRY(author_fits, deck_check_attribute_fits(limits, "author and initials", input.author + input.initials));
  QP_DECK_TRY(created_fits, deck_check_attribute_fits(limits, "created", input.created));
  if (input.text.empty()) return err(invalid_comment(empty_message));
  return Unit{};
}

DeckResult<CommentEdit> deck_add_comment(DeckState& deck, EditOrigin origin, const std::string& slide_id,
                                         const CommentInput& input, double x, double y) {
  return deck_edit_change<CommentEdit>(deck, origin, [&]() -> DeckResult<CommentEdit> {
    // The slide is looked up before an identifier is taken, so a refused call uses none.
    QP_DECK_TRY(exists, deck_slide_map(*deck.doc, slide_id));
    const std::string comment_id = deck_new_comment_id(deck);
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    // Here the lookup matters for its success alone; the record stores the slide's identifier, not
    // the slide's map.
    QP_DECK_TRY(slide, deck_slide_map(*deck.doc, slide_id));
    QP_DECK_TRY(comments, deck_root(*deck.doc, kRootComments));
    QP_DECK_TRY(flavor, deck_comment_flavor(*deck.doc));
    // The flavour was read from the deck just above, so both coordinates are brought to the form
    // that deck stores.
    QP_DECK_TRY(written, write_record(*txn, *comments, comment_id, slide_id, input,
                                      comment_position(*flavor, x), comment_position(*flavor, y), std::nullopt));
    return CommentEdit{comment_id, slide_id, std::nullopt, false};
  });
}

DeckResult<CommentEdit> deck_reply_to_comment(DeckState& deck, EditOrigin origin, const std::string& parent_id,
                                              const CommentInput& input) {
  return deck_edit_change<CommentEdit>(deck, origin, [&]() -> DeckResult<CommentEdit> {
    // Drawn ahead of the checks below, so a refused reply has still used up an identifier.
    const std::string reply_id = deck_new_comment_id(deck);
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(modern, deck_require_modern_comments(*deck.doc));
    QP_DECK_TRY(comments, deck_root(*deck.doc, kRootComments));
    QP_DECK_TRY(parent, comments_get_record(*comments, parent_id));
    // A thread root means the parent is itself a reply. Refusing it keeps threads one level deep,
    // which lets `deck_remove_comment` gather a thread's replies in a single pass.
    if (comments_thread_root(*comments, *parent)) return err(invalid_comment("replies cannot be nested below a reply"));
    // A reply takes its slide from its parent; a parent without `slideId` gives an empty text
    // here, not a refusal.
    std::string slide_id = deck_map_get_string(*parent, "slideId").value_or("");
    QP_DECK_TRY(written, write_record(*txn, *comments, reply_id, slide_id, input, 0, 0, parent_id));
    return CommentEdit{reply_id, std::move(slide_id), parent_id, false};
  });
}

// Sets the flag of the named record alone, whether comment or reply; other records of its thread
// keep theirs.
DeckResult<CommentEdit> deck_set_comment_status(DeckState& deck, EditOrigin origin, const std::string& comment_id,
                                                bool resolved) {
  return deck_edit_change<CommentEdit>(deck, origin, [&]() -> DeckResult<CommentEdit> {
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(modern, deck_require_modern_comments(*deck.doc));
    QP_DECK_TRY(comments, deck_root(*deck.doc, kRootComments));
    QP_DECK_TRY(record, comments_get_record(*comments, comment_id));
    CommentEdit edit{comment_id, deck_map_get_string(*record, "slideId").value_or(""),
                     comments_thread_root(*comments, *record), resolved};
    QP_DECK_TRY(put, deck_put_bool(*txn, *record, "resolved", resolved));
    return edit;
  });
}

// Works under either flavour, unlike replying and setting the status.
DeckResult<CommentEdit> deck_remove_comment(DeckState& deck, EditOrigin origin, const std::string& comment_id) {
  return deck_edit_change<CommentEdit>(deck, origin, [&]() -> DeckResult<CommentEdit> {
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(comments, deck_root(*deck.doc, kRootComments));
    QP_DECK_TRY(record, comments_get_record(*comments, comment_id));
    // The report is filled before the removals, since the record it is read from is about to leave
    // the map.
    CommentEdit edit{comment_id, deck_map_get_string(*record, "slideId").value_or(""),
                     comments_thread_root(*comments, *record), deck_map_get_bool(*record, "resolved").value_or(false)};
    // Replies go with their comment; left behind, they would name a parent that no longer exists.
    // The list is complete before the first removal, so the map is not changed while it is
    // scanned.
    for (const std::string& reply : comment_collect_reply_ids(*comments, comment_id)) {
      crdt::map_remove(*txn, *comments, reply);
    }
    crdt::map_remove(*txn, *comments, comment_id);
    return edit;
  });
}

DeckStatus deck_set_comment_flavor(DeckState& deck, EditOrigin origin, model::CommentFlavor flavor) {
  return deck_edit_change<Unit>(deck, origin, [&]() -> DeckStatus {
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(comments, deck_root(*deck.doc, kRootComments));
    // Any entry blocks the call, even when the flavour asked for is the one already set. Positions
    // are stored to suit the flavour in force when a comment is added, so a later switch would
    // leave them in the other form.
    if (crdt::map_size(*comments) > 0) return err(invalid_comment("the comment flavour is fixed once a deck has comments"));
    QP_DECK_TRY(meta, deck_root(*deck.doc, kRootMeta));
    return deck_put_string(*txn, *meta, "commentFlavor", flavor == model::CommentFlavor::Modern ? "modern" : "legacy");
  });
}

namespace {

// Runs `edit` as an undo step of its own.
template <class Edit>
auto own_undo_step(DeckState& deck, Edit&& edit) {
  // The first barrier keeps the edit from joining earlier work, the second keeps later work from
  // joining it. The second is added whether or not the edit succeeded, as `done` is passed on
  // unexamined.
  deck_add_undo_barrier(deck);
  auto done = edit();
  deck_add_undo_barrier(deck);
  return done;
}

}  // namespace

DeckResult<CommentEdit> deck_add_comment_step(DeckState& deck, EditOrigin origin, const std::string& slide_id,
                                              const CommentInput& input, double x, double y) {
  // Checked ahead of the barriers, so refused texts leave the undo history untouched.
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
