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
// Removes `length` elements from `index`.
Status<DocError> array_remove(Transaction& txn, Branch* array, uint64_t index, uint64_t length);
std::optional<Value> array_get(const Branch* array, uint64_t index);
std::vector<Value> array_values(const Branch* array);
uint64_t array_length(const Branch* array);

}  // namespace qp::crdt
