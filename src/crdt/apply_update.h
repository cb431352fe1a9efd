// Applying a decoded update to a document: structs are integrated in dependency order (Yjs's
// stack algorithm); those whose dependencies are missing are parked as pending, and so are
// deletions of structs not yet known; both are retried when later updates bring what they need.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "crdt/doc_error.h"
#include "crdt/id.h"
#include "crdt/transaction.h"
#include "crdt/update.h"

namespace qp::crdt {

class Doc;
class Transaction;
struct Item;

// Outcome of a successful application.
enum class ApplyOutcome : uint8_t {
  Applied,  // everything integrated (nothing is pending in the document)
  Pending,  // the document now holds structs or deletions waiting for missing updates
};

// Integrates the update in the open transaction, which becomes a remote one (see
// Transaction::local). Parked structs are retried only when the update brings what they wait
// for, so the cost does not grow with what is pending. A refusal (an item whose parent is
// neither a shared type nor deleted, or that names a struct which cannot exist, or an update
// that would leave more pending than the document's `max_pending_structs` and more than before)
// changes nothing: whatever the update had integrated
// before the refused struct is taken out again, and the document's content, state vector,
// delete set and pending structs and deletions are as they were before the call.
Result<ApplyOutcome, DocError> apply_update(Transaction& txn, DecodedUpdate update);
// The one item of an update that holds nothing else (one client, one item, no deletions), when the
// document would integrate it at once: nothing waits in the document, the item starts where the
// document's clocks of its client end, its origin and right origin are held, and its parent, when
// it names one, is a root. Such an update waits for nothing and is never refused (a peer's
// keystroke mostly is one). Null for any other update.
const BlockRef* ready_lone_item(const Doc& doc, const DecodedUpdate& update);
// Integrates in the open transaction, at once, the item `ready_lone_item` named in `update`
// with the document as it is still (the item's content is taken over), as apply_update does:
// the item integrated, or null where the document cannot take it so (nothing is then
// integrated, and apply_update takes the update whole).
Item* apply_lone_item(Transaction& txn, DecodedUpdate& update);
// The same for an update's one struct read alone (decode_lone_struct, update_decoder.h): whether
// ready_lone_item would name it in its update, and its integration as apply_lone_item's.
bool lone_struct_ready(const Doc& doc, const BlockRef& lone);
Item* apply_lone_struct(Transaction& txn, BlockRef& lone);
// What a change inside an open transaction may alter, noted before it starts, so that the change
// can be taken back exactly: the structs added since go (unlinked from their parents), the items
// deleted since come back, and so do the roots, the pending structs and deletions and the
// transaction's own records. Splits made meanwhile stay queued for merging at commit. A refused
// application uses it, and so does a tentative change that a proof refuses. `txn_keep` ends the
// checkpoint and keeps the change.
struct TxnCheckpoint {
  // The state vector at the checkpoint; left empty where it is the transaction's state at its
  // start (`at_start`), which a checkpoint taken before anything was integrated meets.
  StateVector state;
  bool at_start = false;
  size_t roots = 0;
  Transaction::Savepoint txn;
  uint64_t encoded_content_bound = 0;
};
TxnCheckpoint txn_checkpoint(Transaction& txn);
void txn_roll_back(Transaction& txn, TxnCheckpoint& point);
void txn_keep(Transaction& txn);

// Whether the document holds pending structs or deletions.
bool has_pending(const Doc& doc);
// Whether some pending struct could be integrated now, or some pending deletion names clocks the
// document holds: a peer loading the document's whole state would take them in, so it would
// read the document otherwise than it is held.
bool pending_ready(const Doc& doc);
// Whether the unit with this id is known, not deleted and not collected.
bool is_item_present(const Doc& doc, Id id);

}  // namespace qp::crdt
