#include "crdt/map.h"

#include <algorithm>

#include "crdt/branch.h"
#include "crdt/doc.h"
#include "crdt/integrate.h"
#include "crdt/item.h"

namespace qp::crdt {

Result<Branch*, DocError> map_set(Transaction& txn, Branch* map, const std::string& key, Input value) {
  if (map->type == TypeRef::Array) return err(DocError{DocStatus::WrongType, "map operation on an array"});
  auto it = map->map.find(key);
  Item* left = it == map->map.end() ? nullptr : it->second;
  Item* item = integrate_new_item(txn, map, left, nullptr, input_content(txn.doc(), std::move(value)), key);
  if (auto* t = std::get_if<ContentType>(&item->content)) return t->type;
  return static_cast<Branch*>(nullptr);
}

std::optional<Value> map_get(const Branch* map, const std::string& key) {
  auto it = map->map.find(key);
  if (it == map->map.end() || it->second->is_deleted()) return std::nullopt;
  const Item* item = it->second;
  return item_value(*item, item->length - 1);
}

bool map_has(const Branch* map, const std::string& key) {
  auto it = map->map.find(key);
  return it != map->map.end() && !it->second->is_deleted();
}

bool map_remove(Transaction& txn, Branch* map, const std::string& key) {
  auto it = map->map.find(key);
  if (it == map->map.end() || it->second->is_deleted()) return false;
  delete_item(txn, it->second);
  return true;
}

std::vector<std::pair<std::string, Value>> map_entries(const Branch* map) {
  std::vector<std::pair<std::string, Value>> out;
  out.reserve(map->map.size());
  for (const auto& [key, item] : map->map)
    if (!item->is_deleted()) out.emplace_back(key, item_value(*item, item->length - 1));
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

size_t map_size(const Branch* map) {
  size_t n = 0;
  for (const auto& [key, item] : map->map)
    if (!item->is_deleted()) ++n;
  return n;
}

}  // namespace qp::crdt
