#include "crdt/struct_store.h"

#include <algorithm>
#include <iterator>

#include "crdt/branch.h"
#include "crdt/doc.h"
#include "crdt/integrate.h"
#include "crdt/item.h"
#include "crdt/transaction.h"

namespace qp::crdt {

StateVector store_state_vector(const StructStore& store) {
  StateVector::Entries entries;
  entries.reserve(store.clients.size());
  for (const auto& [client, structs] : store.clients)
    if (!structs.empty()) entries.emplace_back(client, structs.end_clock());
  return StateVector::from_entries(std::move(entries));
}

bool store_state_is(const StructStore& store, const StateVector& state) {
  size_t clients = 0;
  for (const auto& [client, structs] : store.clients) {
    if (structs.empty()) continue;
    ++clients;
    const auto it = state.find(client);
    if (it == state.end() || it->second != structs.end_clock()) return false;
  }
  return clients == state.size();
}

namespace {

// Bytes a struct's own fields take at most, beside its content, key and parent name: the info
// byte, origin and right origin, the parent's id and the length counts (varints of at most ten
// bytes each), and what splitting a content in two adds to the pieces.
constexpr uint64_t kStructEncodedBound = 128;

// content_encoded_size_bound, with the content of nearly every map entry, one value that holds
// no list, and a text's, told without the call (and the walk over the values).
uint64_t content_bound(const Content& content) {
  // A text's bytes, as held: every keystroke adds one.
  if (const auto* text = std::get_if<ContentString>(&content)) return kVarIntBound + text->text.bytes();
  if (const auto* any = std::get_if<ContentAny>(&content); any && any->values.size() == 1) {
    const Any& value = any->values[0];
    if (value.kind() != Any::Kind::Object && value.kind() != Any::Kind::Array)
      return kVarIntBound + any_flat_encoded_size_bound(value);
  }
  return content_encoded_size_bound(content);
}

}  // namespace

void store_add(StructStore& store, Item* item) { store_add_to(store, store.clients.get_or_create(item->id.client), item); }

void store_add_to(StructStore& store, StructList& structs, Item* item) {
  const uint64_t end = structs.end_clock();
  structs.push_back(item);
  store.clock_total += structs.end_clock() - end;
  if (item->gc) {
    store_mark_deleted(store, item->id.client, item->id.clock, item->length);
    return;
  }
  uint64_t extra = content_bound(item->content);
  if (item->parent_sub) extra += item->parent_sub->size();
  if (item->parent && item->parent->is_root()) extra += item->parent->root_name().size();
  store.encoded_content_bound += extra;
}

std::optional<uint64_t> state_update_size_bound(const StructStore& store) {
  if (!store.pending.empty()) return std::nullopt;
  // The counts of sections and of delete-set clients, then per client its section header
  // (count, client, first clock) and delete-set header, and per deleted range two varints.
  uint64_t total = 20 + store.encoded_content_bound;
  for (const auto& [client, structs] : store.clients) total += 30 + structs.size() * kStructEncodedBound;
  for (const auto& [client, ranges] : store.deleted) total += 30 + ranges.size() * 20;
  return total;
}

void store_mark_deleted(StructStore& store, uint64_t client, uint64_t clock, uint64_t length) {
  if (length == 0) return;
  DeletedRanges& ranges = store.deleted.get_or_create(client);
  uint64_t end = clock + length;
  auto next = ranges.upper_bound(clock);
  DeletedRanges::iterator at;
  if (next != ranges.begin() && std::prev(next)->second >= clock) {
    // Joins the range that starts at or before it and reaches it.
    at = std::prev(next);
    if (at->second >= end) return;
    at->second = end;
  } else {
    at = ranges.emplace_hint(next, clock, end);
  }
  // Absorbs following ranges that the grown range now reaches.
  while (next != ranges.end() && next->first <= at->second) {
    at->second = std::max(at->second, next->second);
    next = ranges.erase(next);
  }
}

void store_unmark_deleted(StructStore& store, uint64_t client, uint64_t clock, uint64_t length) {
  DeletedRanges* ranges = store.deleted.find(client);
  if (!ranges || length == 0) return;
  uint64_t end = clock + length;
  auto it = ranges->upper_bound(clock);
  if (it != ranges->begin()) {
    auto prev = std::prev(it);
    if (prev->second > clock) {
      // A range that starts before the cut keeps its head, and its tail past the cut.
      uint64_t prev_end = prev->second;
      prev->second = clock;
      if (prev_end > end) ranges->emplace_hint(it, end, prev_end);
      if (prev->first == prev->second) ranges->erase(prev);
    }
  }
  while (it != ranges->end() && it->first < end) {
    uint64_t range_end = it->second;
    it = ranges->erase(it);
    if (range_end > end) {
      ranges->emplace_hint(it, end, range_end);
      break;
    }
  }
  if (ranges->empty()) store.deleted.erase(client);
}

Item* store_find(const StructStore& store, Id id) {
  const auto* structs = store.clients.find(id.client);
  if (!structs) return nullptr;
  auto it = structs->find(id.clock);
  return it == structs->end() ? nullptr : *it;
}

StructList::iterator store_find_clean_start(Transaction& txn, StructList& structs, uint64_t clock) {
  auto it = structs.find(clock);
  Item* s = *it;
  if (s->id.clock < clock && !s->gc) return structs.insert_after(it, split_item(txn, s, clock - s->id.clock));
  return it;
}

Item* store_get_clean_start(Transaction& txn, Id id) {
  return *store_find_clean_start(txn, *txn.doc().store().clients.find(id.client), id.clock);
}

Item* store_get_clean_end(Transaction& txn, Id id) {
  auto& structs = *txn.doc().store().clients.find(id.client);
  auto it = structs.find(id.clock);
  Item* s = *it;
  if (id.clock != s->id.clock + s->length - 1 && !s->gc) structs.insert_after(it, split_item(txn, s, id.clock - s->id.clock + 1));
  return s;
}

namespace {

// Merges `right` into `left` where they form one run.
struct MergeNeighbours {
  Doc& doc;
  bool operator()(Item* left, Item* right) const {
    // Two items that are not neighbours in one list never merge (GC structs have no links): the
    // entries of different map keys, most of what an opening writes, are told so without the call.
    if (!left->gc && !right->gc && left->right != right) return false;
    return try_merge_items(doc.store(), left, right, doc);
  }
};

}  // namespace

size_t store_merge_left(Doc& doc, uint64_t client, uint64_t lo, uint64_t hi) {
  auto* structs = doc.store().clients.find(client);
  if (!structs) return 0;
  return structs->merge_left(lo, hi, MergeNeighbours{doc});
}

size_t store_merge_left_from(Doc& doc, StructList& structs, StructList::iterator first, uint64_t hi) {
  return structs.merge_left_from(first, hi, MergeNeighbours{doc});
}

std::string store_check_invariants(const StructStore& store) {
  for (const auto& [client, ranges] : store.deleted)
    if (!store.clients.find(client)) return "deletions recorded for unknown client " + std::to_string(client);
  uint64_t clocks = 0;
  for (const auto& [client, structs] : store.clients) clocks += structs.end_clock();
  if (clocks != store.clock_total) return "the clock total differs from the clients' end clocks";
  for (const auto& [client, structs] : store.clients) {
    // The recorded deletions must be exactly the runs of deleted structs.
    DeletedRanges scanned;
    for (auto it = structs.begin(); it != structs.end();) {
      if (!(*it)->is_deleted()) {
        ++it;
        continue;
      }
      uint64_t start = (*it)->id.clock, end = start;
      for (; it != structs.end() && (*it)->is_deleted(); ++it) end += (*it)->length;
      scanned.emplace(start, end);
    }
    const DeletedRanges* recorded = store.deleted.find(client);
    if (scanned != (recorded ? *recorded : DeletedRanges{}))
      return "recorded deletions differ from deleted structs of client " + std::to_string(client);
    uint64_t expect = structs.empty() ? 0 : structs.front()->id.clock;
    if (!structs.empty() && structs.end_clock() != structs.back()->id.clock + structs.back()->length)
      return "kept end clock differs from the last struct's of client " + std::to_string(client);
    for (const Item* s : structs) {
      std::string at = " at " + std::to_string(client) + ":" + std::to_string(s->id.clock);
      if (s->id.client != client) return "struct filed under another client" + at;
      if (s->id.clock != expect) return "clock gap or overlap" + at;
      if (s->length == 0) return "empty struct" + at;
      if (*structs.find(s->id.clock) != s) return "another struct found by the clock" + at;
      expect = s->id.clock + s->length;
      if (s->gc) continue;
      if (content_length(s->content) != s->length) return "content length differs from struct length" + at;
      if (s->right && s->right->left != s) return "right neighbour does not link back" + at;
      if (s->left && s->left->right != s) return "left neighbour does not link back" + at;
      if (!s->parent) return "item without parent" + at;
      if (std::holds_alternative<ContentDeleted>(s->content) && !s->deleted) return "deleted content on a live item" + at;
    }
  }
  if (std::string pending = store.pending.check_invariants(); !pending.empty()) return "pending: " + pending;
  return {};
}

}  // namespace qp::crdt
