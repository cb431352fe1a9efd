// Clean-up of formatting marks in a text, as Yjs does it: after a deletion, the marks between
// the deleted range's neighbours that no longer change anything are deleted; after a remote
// transaction that brought or removed marks, the whole text is swept once.
#pragma once

#include <cstdint>

#include "crdt/text_attributes.h"

namespace qp::crdt {

struct Branch;
struct Item;
class Transaction;

// Yjs's cleanupFormattingGap: walks from `start` to the first live countable item at or after
// `curr` and deletes every mark there that is overridden before that item or repeats the value
// in effect at `start`. `curr_attrs` (the attributes in effect at `curr`) loses the keys whose
// mark was deleted before `curr`. Returns the number of marks deleted.
uint64_t cleanup_formatting_gap(Transaction& txn, Item* start, Item* curr, const AttrMap& start_attrs,
                                AttrMap& curr_attrs);
// Yjs's cleanupYTextFormatting: the gap clean-up before every live content item of the text.
uint64_t text_cleanup_formatting(Transaction& txn, Branch* text);
// Yjs's YText observer after a remote transaction: when `remote` added a live mark anywhere, or
// deleted a mark of this text, sweep the text in `cleanup` (a separate transaction, opened when
// the remote one ends, as Yjs opens it). Otherwise Yjs's narrower pass runs over the new
// transaction's own, still empty, delete set and changes nothing; so does this one.
void text_cleanup_after_remote(Transaction& remote, Transaction& cleanup, Branch* text);

}  // namespace qp::crdt
