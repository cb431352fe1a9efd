/*
 * Edits and reads a shared type's list, a chain of items that each cover one or more units;
 * deleted and uncountable items stay linked but take up no index. Insert and remove check type and
 * range before touching the chain, so an error leaves it as it was. They then seek the item left
 * of the index and work rightwards from there, within the caller's transaction. Reads need no
 * transaction.
 */
#include "crdt/array.h"

#include "crdt/branch.h"
#include "crdt/doc.h"
#include "crdt/integrate.h"
#include "crdt/item.h"
#include "crdt/list_marker.h"

namespace qp::crdt {

Result<std::vector<Branch*>, DocError> array_insert(Transaction& txn, Branch* array, uint64_t index,
                                                    std::vector<Input> values) {
  if (array->type == TypeRef::Map) return err(DocError{DocStatus::WrongType, "list operation on a map"});
  if (index > array->length) {
    return err(DocError{DocStatus::IndexOutOfRange, std::to_string(index) + " > " + std::to_string(array->length)});
  }
  // The item after which to insert, split so that it ends at the index.
  Item* ref = list_seek(txn, array, index).left;
  Item* left = ref;
  // The right neighbour stays fixed while `left` moves to each new item, which keeps the values in
  // order.
  Item* right = ref ? ref->right : array->start;
  std::vector<Branch*> created;
  ContentAny pack;
  auto flush = [&]() {
    if (pack.values.empty()) return;
    left = integrate_new_item(txn, array, left, right, std::move(pack));
    pack = ContentAny{};
  };
  // Plain values gather in `pack` until another kind forces a flush: 1, 2, a nested map, 3 become
  // three items, [1, 2], the map and [3].
  for (Input& in : values) {
    if (in.kind == Input::Kind::Any) {
      txn.doc().share_text(in.any);
      pack.values.push_back(std::move(in.any));
      continue;
    }
    flush();
    left = integrate_new_item(txn, array, left, right, input_content(txn.doc(), std::move(in)));
    if (auto* t = std::get_if<ContentType>(&left->content)) created.push_back(t->type);
  }
  flush();
  return created;
}

Result<Item*, DocError> array_append(Transaction& txn, Branch* array, Item* last, Any value) {
  if (array->type == TypeRef::Map) return err(DocError{DocStatus::WrongType, "list operation on a map"});
  // A null `last` counts as the end only if the chain holds no items, not even deleted ones.
  const bool at_end = last ? last->parent == array && !last->right && !last->deleted && last->countable : !array->start;
  Item* left = at_end ? last : list_seek(txn, array, array->length).left;
  Item* right = left ? left->right : array->start;
  txn.doc().share_text(value);
  ContentAny pack;
  pack.values.push_back(std::move(value));
  return integrate_new_item(txn, array, left, right, std::move(pack));
}

Status<DocError> array_remove(Transaction& txn, Branch* array, uint64_t index, uint64_t length) {
  if (array->type == TypeRef::Map) return err(DocError{DocStatus::WrongType, "list operation on a map"});
  // Comparing with the remainder avoids `index + length`, which could wrap around.
  if (index > array->length || length > array->length - index) {
    return err(DocError{DocStatus::IndexOutOfRange,
                        std::to_string(index) + "+" + std::to_string(length) + " > " + std::to_string(array->length)});
  }
  if (length == 0) return Unit{};
  Item* ref = list_seek(txn, array, index).left;
  Item* n = ref ? ref->right : array->start;
  while (length > 0 && n) {
    if (!n->deleted && n->countable) {
      // Splits an item that reaches past the range. Removing 2 units from an item of 4 cuts it at
      // clock + 2, so `n` keeps 2 and `length` drops to 0.
      if (length < n->length) store_get_clean_start(txn, Id{n->id.client, n->id.clock + length});
      length -= n->length;
      delete_item(txn, n);
    }
    n = n->right;
  }
  return Unit{};
}

std::optional<Value> array_get(const Branch* array, uint64_t index) {
  auto [item, offset] = list_find(array, index);
  if (!item) return std::nullopt;
  return item_value(*item, offset);
}

std::vector<Value> array_values(const Branch* array) {
  std::vector<Value> out;
  for (const Item* n = array->start; n; n = n->right) {
    if (n->deleted || !n->countable) continue;
    for (uint64_t i = 0; i < n->length; ++i) out.push_back(item_value(*n, i));
  }
  return out;
}

uint64_t array_length(const Branch* array) { return array->length; }

}  // namespace qp::crdt
