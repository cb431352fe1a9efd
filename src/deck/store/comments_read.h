// Reading the deck's comment records: the comment flavour of the deck, and the comments whose
// slide exists as snapshots, in the deck's comment order (creation time, absent first, then
// id, then slide id) with their effective parents (replies are one level deep).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crdt/doc.h"
#include "deck/edit_error.h"
#include "deck/snapshot.h"
#include "model/comment.h"

namespace qp::deck {

// Modern when "pptx:meta"'s "commentFlavor" is exactly "modern"; "missing pptx:meta".
DeckResult<model::CommentFlavor> deck_comment_flavor(const crdt::Doc& doc);

// The record's effective parent: its stored "parentId" when that chain of stored parents
// names an odd number of existing records (at most 128 looked up, a cycle gives none).
std::optional<std::string> comments_thread_root(const crdt::Branch* comments, const crdt::Branch* record);

// (comment id, slide id) of every record whose slide exists, in the deck's comment order;
// "comment {} is not a map" for an entry of another kind.
DeckResult<std::vector<std::pair<std::string, std::string>>> deck_list_comments_by_slide(const crdt::Doc& doc);

// One record as a snapshot: "comment {} is not a map" when absent or of another kind. On a legacy
// deck the position reads on the grid of whole eighths of a point that a legacy part stores, so
// a comment reads the same before and after a save whichever road wrote it.
DeckResult<CommentSnapshot> comment_record_to_json(const crdt::Branch* comments, const std::string& comment_id,
                                                   model::CommentFlavor flavor);

DeckResult<std::vector<CommentSnapshot>> deck_comments_list(const crdt::Doc& doc);

// A stored comment coordinate as whole EMU: the number truncated toward zero, saturated.
int64_t comment_coordinate_emu(double value);

// A comment position as a deck of the flavour holds it: on a legacy deck the nearest whole eighth
// of a point in EMU, as a legacy part stores it; on a modern deck unchanged.
int64_t comment_position_emu(model::CommentFlavor flavor, int64_t emu);

}  // namespace qp::deck
