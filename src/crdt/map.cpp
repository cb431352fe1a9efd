/*
 * Writes and reads keyed entries of a shared type, where the map's table leads from an interned
 * key to the item that holds its current value. A write turns the key text into the document's own
 * key, refuses arrays, and integrates a new item for that key instead of changing the old one.
 * Reads look up the same table but treat a deleted item as no value, so an entry can be in the
 * table and still be absent to callers.
 */
#include "crdt/map.h"

#include <algorithm>

#include "crdt/branch.h"
#include "crdt/doc.h"
#include "crdt/integrate.h"
#include "crdt/item.h"

namespace qp::crdt {

namespace {

// Callers must have ruled out arrays already, as nothing is checked here. The key's present item,
// deleted or not, becomes the left neighbour of the new one, and is null for a key never set.
// Plain values take the shorter route and return null; for the rest, the nested type is read from
// the integrated item's content, since `value` has been moved from by then.
Result<Branch*, DocError> set_key(Transaction& txn, Branch* map, Key k, Input&& value) {
  Item* left = map->map.find(k);
  if (value.kind == Input::Kind::Any) {
    integrate_new_value(txn, map, left, nullptr, std::move(value.any), k);
    return static_cast<Branch*>(nullptr);
  }
  Item* item = integrate_new_item(txn, map, left, nullptr, input_content(txn.doc(), std::move(value)), k);
  if (auto* t = std::get_if<ContentType>(&item->content)) return t->type;
  return static_cast<Branch*>(nullptr);
}

// The setters compare with Array alone, so a branch of any other type accepts keys.
DocError wrong_type() { return DocError{DocStatus::WrongType, "map operation on an array"}; }

// Byte buffers go through `set_key` as an Input, while other kinds have their text shared first.
// Sharing has to precede the integration, which moves the value away.
Status<DocError> set_value(Transaction& txn, Branch* map, Key k, Any&& value) {
  if (map->type == TypeRef::Array) return err(wrong_type());
  if (value.kind() == Any::Kind::Bytes) {
    auto r = set_key(txn, map, k, Input::value(std::move(value)));
    if (!r) return err(r.error());
    return Unit{};
  }
  txn.doc().share_text(value);
  integrate_map_value(txn, map, k, std::move(value));
  return Unit{};
}

Status<DocError> set_string(Transaction& txn, Branch* map, Key k, std::string_view text) {
  if (map->type == TypeRef::Array) return err(wrong_type());
  integrate_map_value(txn, map, k, txn.doc().shared_string(text));
  return Unit{};
}

}  // namespace

// The type is checked before the key is interned, so a refused call leaves the document's keys
// alone.
Result<Branch*, DocError> map_set(Transaction& txn, Branch* map, std::string_view key, Input value) {
  if (map->type == TypeRef::Array) return err(wrong_type());
  return set_key(txn, map, txn.doc().intern_key(key), std::move(value));
}

Result<Branch*, DocError> map_set(Transaction& txn, Branch* map, const KnownKey& key, Input value) {
  if (map->type == TypeRef::Array) return err(wrong_type());
  return set_key(txn, map, txn.doc().intern_key(key), std::move(value));
}

Status<DocError> map_set_value(Transaction& txn, Branch* map, std::string_view key, Any value) {
  return set_value(txn, map, txn.doc().intern_key(key), std::move(value));
}

Status<DocError> map_set_value(Transaction& txn, Branch* map, const KnownKey& key, Any value) {
  return set_value(txn, map, txn.doc().intern_key(key), std::move(value));
}

// A number or a boolean holds no text to share and is no byte buffer: it goes straight into its
// item.
Status<DocError> map_set_number(Transaction& txn, Branch* map, const KnownKey& key, double value) {
  const Key k = txn.doc().intern_key(key);
  if (map->type == TypeRef::Array) return err(wrong_type());
  integrate_map_value(txn, map, k, Any::number(value));
  return Unit{};
}

Status<DocError> map_set_bool(Transaction& txn, Branch* map, const KnownKey& key, bool value) {
  const Key k = txn.doc().intern_key(key);
  if (map->type == TypeRef::Array) return err(wrong_type());
  integrate_map_value(txn, map, k, Any::boolean(value));
  return Unit{};
}

Status<DocError> map_set_string(Transaction& txn, Branch* map, std::string_view key, std::string_view text) {
  return set_string(txn, map, txn.doc().intern_key(key), text);
}

Status<DocError> map_set_string(Transaction& txn, Branch* map, const KnownKey& key, std::string_view text) {
  return set_string(txn, map, txn.doc().intern_key(key), text);
}

Status<DocError> map_set_own_string(Transaction& txn, Branch* map, const KnownKey& key, std::string text) {
  const Key k = txn.doc().intern_key(key);
  if (map->type == TypeRef::Array) return err(wrong_type());
  integrate_map_value(txn, map, k, Any::string(std::move(text)));
  return Unit{};
}

void map_reserve(Branch* map, size_t count) { map->map.reserve(count); }

// Uses `find` on the document's keys, not `intern_key`: a key unknown to the document ends the
// lookup with null before the map's table is consulted. A branch without a document also gives
// null.
Item* map_entry(const Branch* map, std::string_view key) {
  if (!map->doc) return nullptr;
  Key k = map->doc->keys().find(key);
  return k ? map->map.find(k) : nullptr;
}

Item* map_entry(const Branch* map, const KnownKey& key) {
  if (!map->doc) return nullptr;
  Key k = map->doc->keys().find(key);
  return k ? map->map.find(k) : nullptr;
}

std::optional<Value> map_get(const Branch* map, const std::string& key) {
  const Item* item = map_entry(map, key);
  if (!item || item->is_deleted()) return std::nullopt;
  // The value is the item's last unit: length 1 reads offset 0, length 3 reads offset 2.
  return item_value(*item, item->length - 1);
}

bool map_has(const Branch* map, const std::string& key) {
  const Item* item = map_entry(map, key);
  return item && !item->is_deleted();
}

// Returns false for a key already deleted, so no item is deleted twice.
bool map_remove(Transaction& txn, Branch* map, const std::string& key) {
  Item* item = map_entry(map, key);
  if (!item || item->is_deleted()) return false;
  delete_item(txn, item);
  return true;
}

std::vector<std::pair<std::string, Value>> map_entries(const Branch* map) {
  std::vector<std::pair<std::string, Value>> out;
  // The table's size also counts deleted entries, so this is an upper bound.
  out.reserve(map->map.size());
  map->map.for_each([&](const Item* item) {
    if (!item->is_deleted()) out.emplace_back(*item->parent_sub, item_value(*item, item->length - 1));
  });
  // The table's own order is not relied on. Strings compare by byte, so "B" sorts before "a".
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// Walks the whole table, because its size includes deleted entries: three entries with one deleted
// give 2.
size_t map_size(const Branch* map) {
  size_t n = 0;
  map->map.for_each([&](const Item* item) {
    if (!item->is_deleted()) ++n;
  });
  return n;
}

}  // namespace qp::crdt
