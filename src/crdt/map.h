// Map operations on a shared type: each key's value is the item last integrated for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "crdt/doc_error.h"
#include "crdt/key_map.h"
#include "crdt/value.h"

namespace qp::crdt {

class Transaction;

// The item that holds the key's current value (deleted or not), or null when the key was never
// set.
Item* map_entry(const Branch* map, std::string_view key);
Item* map_entry(const Branch* map, const KnownKey& key);
// Sets the key; returns the new nested type for an Input of kind Type, else null.
Result<Branch*, DocError> map_set(Transaction& txn, Branch* map, std::string_view key, Input value);
// The same for a key the program names: its document copy is found without hashing the text.
Result<Branch*, DocError> map_set(Transaction& txn, Branch* map, const KnownKey& key, Input value);
// Sets the key to a plain value, as map_set does with Input::value(value), without the Input.
Status<DocError> map_set_value(Transaction& txn, Branch* map, std::string_view key, Any value);
Status<DocError> map_set_value(Transaction& txn, Branch* map, const KnownKey& key, Any value);
// Sets the key to a number or a boolean, as map_set_value with Any::number(value) or
// Any::boolean(value) does.
Status<DocError> map_set_number(Transaction& txn, Branch* map, const KnownKey& key, double value);
Status<DocError> map_set_bool(Transaction& txn, Branch* map, const KnownKey& key, bool value);
// Sets the key to a String value, as map_set_value with Any::string(text) does.
Status<DocError> map_set_string(Transaction& txn, Branch* map, std::string_view key, std::string_view text);
Status<DocError> map_set_string(Transaction& txn, Branch* map, const KnownKey& key, std::string_view text);
// The same for a text made for this entry alone (an id no other value holds): the value takes the
// text as it is, without a look in the document's texts for an equal one that is not there.
Status<DocError> map_set_own_string(Transaction& txn, Branch* map, const KnownKey& key, std::string text);
// Makes room in the map's entry table for `count` entries in all, so that a record written
// member by member does not regrow its table.
void map_reserve(Branch* map, size_t count);
std::optional<Value> map_get(const Branch* map, const std::string& key);
bool map_has(const Branch* map, const std::string& key);
// Deletes the key; false when it had no value.
bool map_remove(Transaction& txn, Branch* map, const std::string& key);
// Live entries sorted by key.
std::vector<std::pair<std::string, Value>> map_entries(const Branch* map);
size_t map_size(const Branch* map);

}  // namespace qp::crdt
