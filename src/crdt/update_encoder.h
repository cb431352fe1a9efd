// Writing updates and state vectors (version 1 format).
#pragma once

#include <string>

#include "crdt/struct_store.h"
#include "crdt/update.h"

namespace qp::crdt {

class Doc;
class Lib0Encoder;
class Transaction;

// The state vector, entries by descending client id as Yjs writes them.
std::string encode_state_vector(const StateVector& sv);
std::string encode_state_vector(const Doc& doc);
// Everything the document has beyond `target`: its structs from the target's clocks on (the
// first struct of a client cut in the middle when needed), then the full delete set. Structs
// and deletions still pending are included, so a peer receives them too.
std::string encode_state_as_update(const Doc& doc, const StateVector& target = {});
// What an open transaction has added and deleted so far, as one update: the structs beyond its
// before-state and its own deletions (Yjs's update of a transaction). Its cost follows the
// change, where `encode_state_as_update` walks the whole store for the delete set.
std::string encode_transaction_update(Transaction& txn);
// Re-encodes a decoded update as it was read.
std::string encode_update(const DecodedUpdate& update);
// Writes one decoded struct from `offset` units on.
void write_block_ref(const BlockRef& ref, Lib0Encoder& enc, uint64_t offset);

}  // namespace qp::crdt
