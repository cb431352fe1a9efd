// List operations on a shared type (arrays; also the index space of texts).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "crdt/doc_error.h"
#include "crdt/value.h"

namespace qp::crdt {

class Transaction;

// Inserts the elements at `index` (0..length); consecutive plain values share one item, as in
// Yjs. Returns the nested types created, in order.
Result<std::vector<Branch*>, DocError> array_insert(Transaction& txn, Branch* array, uint64_t index,
                                                    std::vector<Input> values);
// Appends one plain value at the list's end, as `array_insert` at its length does, and returns
// its item. `last` is the item the previous append returned (null for the first): while it is
// still the list's final element and live, the value goes right of it without a seek, so a list
// built by appends costs the same per element at any length; otherwise the end is sought.
Result<Item*, DocError> array_append(Transaction& txn, Branch* array, Item* last, Any value);
// Removes `length` elements from `index`.
Status<DocError> array_remove(Transaction& txn, Branch* array, uint64_t index, uint64_t length);
std::optional<Value> array_get(const Branch* array, uint64_t index);
std::vector<Value> array_values(const Branch* array);
uint64_t array_length(const Branch* array);

}  // namespace qp::crdt
