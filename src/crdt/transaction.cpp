#include "crdt/transaction.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <variant>

#include "crdt/branch.h"
#include "crdt/doc.h"
#include "crdt/integrate.h"
#include "crdt/item.h"
#include "crdt/text_cleanup.h"

namespace qp::crdt {

const StateVector& TransactionSummary::after_state() const {
  if (!after_) after_ = store_state_vector(transaction.doc().store());
  return *after_;
}

bool TransactionSummary::changed() const {
  if (!delete_set_empty(delete_set)) return true;
  return after_ ? *after_ != before_state : !store_state_is(transaction.doc().store(), before_state);
}

namespace {

// The store's state vector, made in `storage` (emptied first).
StateVector state_vector_in(const StructStore& store, StateVector::Entries storage) {
  storage.clear();
  for (const auto& [client, structs] : store.clients)
    if (!structs.empty()) storage.emplace_back(client, structs.end_clock());
  return StateVector::from_entries(std::move(storage));
}

}  // namespace

Transaction::Transaction(Doc& doc, std::string origin)
    : doc_(&doc),
      origin_(std::move(origin)),
      changed_(std::move(doc.spare_changed_)),
      before_state_(state_vector_in(doc.store(), std::move(doc.spare_state_))),
      merge_structs_(std::move(doc.spare_merge_)) {
  changed_.clear();
}

Transaction::Transaction(Transaction&& other) noexcept
    : doc_(other.doc_),
      origin_(std::move(other.origin_)),
      local_(other.local_),
      changed_(std::move(other.changed_)),
      last_changed_(other.last_changed_),
      last_new_(other.last_new_),
      delete_set_(std::move(other.delete_set_)),
      before_state_(std::move(other.before_state_)),
      merge_structs_(std::move(other.merge_structs_)),
      released_(std::move(other.released_)) {
  if (doc_ && doc_->active_ == &other) doc_->active_ = this;
  other.doc_ = nullptr;
}

void Transaction::add_changed_type(Branch* type) {
  // The common cases: many items into one type, and many into a type made in this transaction
  // (an opening writes each record's members into the record it has just made).
  if (type == last_changed_ || type == last_new_) return;
  const Item* item = type->item;
  if (item) {
    auto it = before_state_.find(item->id.client);
    uint64_t before = it == before_state_.end() ? 0 : it->second;
    if (item->id.clock >= before) {
      // Made in this transaction: never recorded, whatever becomes of it.
      last_new_ = type;
      return;
    }
    if (item->is_deleted()) return;
  }
  last_changed_ = type;
  changed_.insert(type);
}

void Transaction::remove_changed_type(Branch* type) {
  if (last_changed_ == type) last_changed_ = nullptr;
  changed_.erase(type);  // rare: a type deleted in the transaction that changed it
}

Transaction::Savepoint Transaction::savepoint() const {
  Savepoint point;
  point.local = local_;
  point.deletions.reserve(delete_set_.clients.size());
  for (const auto& [client, ranges] : delete_set_.clients) point.deletions.emplace_back(client, ranges.size());
  // Mostly taken before the transaction changed anything: nothing to copy then.
  if (!changed_.keys().empty()) point.changed = changed_.keys();
  point.last_changed = last_changed_;
  point.merge_structs = merge_structs_.size();
  return point;
}

void Transaction::rollback_to(const Savepoint& point, const StateVector& state) {
  local_ = point.local;
  // Clients first seen after the savepoint come last in the delete set's order.
  std::vector<uint64_t> added;
  size_t k = 0;
  for (auto& [client, ranges] : delete_set_.clients) {
    if (k < point.deletions.size()) ranges.resize(point.deletions[k].second);
    else added.push_back(client);
    ++k;
  }
  for (uint64_t client : added) delete_set_.clients.erase(client);
  changed_.assign(point.changed);
  last_changed_ = point.last_changed;
  // The type may have been made by what is taken back.
  last_new_ = nullptr;
  auto kept = merge_structs_.begin() + static_cast<std::ptrdiff_t>(point.merge_structs);
  merge_structs_.erase(std::remove_if(kept, merge_structs_.end(),
                                      [&](const Item* m) {
                                        auto it = state.find(m->id.client);
                                        return it == state.end() || m->id.clock >= it->second;
                                      }),
                       merge_structs_.end());
}

namespace {

// Whether a changed type, or an ancestor of one, is one that `is` picks.
template <class Is>
bool changed_type_within(const std::vector<Branch*>& changed, Is&& is) {
  for (Branch* b : changed) {
    // A deleted type reports no change; its ancestors are walked through their items.
    if (b->item && b->item->is_deleted()) continue;
    for (const Branch* p = b; p;) {
      if (is(p)) return true;
      if (!p->item) break;
      p = p->item->parent;
    }
  }
  return false;
}

}  // namespace

bool Transaction::changed_within(const Branch* type) const {
  return changed_type_within(changed_.keys(), [&](const Branch* p) { return p == type; });
}

bool Transaction::changed_within_any(const std::vector<Branch*>& types) const {
  return changed_type_within(changed_.keys(),
                             [&](const Branch* p) { return std::find(types.begin(), types.end(), p) != types.end(); });
}

Transaction::~Transaction() noexcept {
  try {
    commit();
  } catch (...) {
    // commit() has closed the transaction; what it left undone (collection, merging) only
    // costs room, and an exception may not leave a destructor.
  }
}

namespace {

// The most structs to merge whose room a closed transaction hands to the next one.
constexpr size_t kKeptMergeRoom = 1024;

}  // namespace

void Transaction::commit() {
  if (!doc_) return;
  // The transaction stays readable while it finishes (observers use it) and is closed however
  // finishing ends.
  struct Close {
    Transaction& txn;
    ~Close() {
      // Nothing reads a closed transaction's state before it or changed types: their storage
      // goes to the next transaction.
      txn.doc_->spare_state_ = std::move(txn.before_state_).take_entries();
      txn.doc_->spare_changed_ = std::move(txn.changed_);
      // The room a large transaction grew is let go rather than kept for the document's life.
      if (txn.merge_structs_.capacity() <= kKeptMergeRoom) {
        txn.merge_structs_.clear();
        txn.doc_->spare_merge_ = std::move(txn.merge_structs_);
      }
      txn.last_changed_ = nullptr;
      txn.last_new_ = nullptr;
      txn.doc_->active_ = nullptr;
      txn.doc_ = nullptr;
    }
  } close{*this};
  doc_->finish(*this);
}

namespace {

// Calls f(struct) for each struct of `structs` (a client's) holding clocks of the range, in clock
// order.
template <class F>
void for_each_struct_in(StructList& structs, const DeleteRange& del, F&& f) {
  const uint64_t end = del.clock + del.length;
  for (auto it = structs.find(del.clock); it != structs.end(); ++it) {
    Item* s = *it;
    if (s->id.clock >= end) break;
    f(s);
  }
}

// The ranges of a delete set, each with its client's structs, that hold a map entry (a struct
// with a key), in the delete set's order: the only structs the collection of map tombstones acts
// on. Collecting never gives a struct a key, nor adds or removes structs, so a range whose walk
// to collect saw no key holds none when the tombstones are collected after it.
using EntryRanges = std::vector<std::pair<StructList*, const DeleteRange*>>;

// Whether `left` and `right`, list neighbours, may merge as far as their clients, clocks, states
// and kinds of content tell (try_merge_items asks for these and more).
bool may_join(const Item* left, const Item* right) {
  return left && right && !left->gc && !right->gc && left->id.client == right->id.client &&
         left->id.clock + left->length == right->id.clock && left->deleted == right->deleted &&
         left->content.index() == right->content.index();
}

// Whether merging `item` into the struct before it by clock, and the struct after it into `item`,
// certainly merges nothing: the item is in its list (neither collected nor merged away, which
// leaves it without content) and neither list neighbour may merge with it. The struct before it
// by clock merges with it only as its left neighbour in the list, the one after it only as its
// right.
bool merges_with_no_neighbour(const Item* item) {
  return !item->gc && !std::holds_alternative<std::monostate>(item->content) && !may_join(item->left, item) &&
         !may_join(item, item->right);
}

// Where a deleted range lies in its client's structs, as the walk that collects it found them:
// the struct holding its first clock and the one holding its last (`found` false where the walk
// found no struct holding the last). Collecting neither adds nor removes structs, and the merging
// of the client's later ranges, made before the range's own, removes structs only after the one
// holding its last clock: both places still stand for the same structs when the range is merged.
struct RangeBounds {
  StructList::iterator first;
  StructList::iterator last;
  bool found = false;
};

// Collects the structs of the delete set for which `collectable` holds, and notes in `entries`
// (where given) the ranges that hold a map entry and in `bounds` (where given) where each range of
// a client the store holds lies, in the delete set's order.
template <class Collectable>
void try_gc_ranges(const DeleteSet& ds, StructStore& store, EntryRanges* entries, std::vector<RangeBounds>* bounds,
                   Collectable&& collectable) {
  for (const auto& [client, dels] : ds.clients) {
    StructList* structs = store.clients.find(client);
    if (!structs) continue;
    for (const DeleteRange& del : dels) {
      const uint64_t end = del.clock + del.length;
      RangeBounds at;
      at.first = structs->find(del.clock);
      bool entry = false;
      for (auto it = at.first; it != structs->end(); ++it) {
        Item* s = *it;
        if (s->id.clock >= end) break;
        if (s->parent_sub) entry = true;
        if (collectable(s)) gc_item(store, s, false);
        at.last = it;
        at.found = true;
      }
      if (entry && entries) entries->emplace_back(structs, &del);
      if (bounds) {
        if (at.found && (*at.last)->id.clock + (*at.last)->length < end) at.found = false;
        bounds->push_back(at);
      }
    }
  }
}

// The transaction's own deletions, collected unless an undo step keeps them.
void try_gc_delete_set(const DeleteSet& ds, StructStore& store, EntryRanges* entries, std::vector<RangeBounds>* bounds) {
  try_gc_ranges(ds, store, entries, bounds, [](const Item* s) { return !s->gc && s->deleted && !s->keep; });
}

// Items an undo manager stopped keeping: collected like the transaction's own deletions, except
// an item that a copy replaced (undo follows the link from it to the copy).
void try_gc_released(const DeleteSet& ds, StructStore& store, EntryRanges* entries) {
  try_gc_ranges(ds, store, entries, nullptr,
                [](const Item* s) { return !s->gc && s->deleted && !s->keep && !s->redone; });
}

// The deleted map entries of the ranges, collected with their deleted neighbours in their keys'
// chains (see collect_map_tombstone); the structs it collects are appended to `collected`.
void collect_map_tombstones(const EntryRanges& ranges, StructStore& store, std::vector<Item*>& collected) {
  for (const auto& range : ranges) {
    for_each_struct_in(*range.first, *range.second, [&](Item* s) {
      if (!s->gc && s->deleted && s->parent_sub) collect_map_tombstone(store, s, collected);
    });
  }
}

// Merges the structs of each deleted range, and the struct after it, into their left neighbours
// where they form one run. `bounds`, where given, holds where each range lies as the walk that
// collected the delete set found it (try_gc_ranges), so that a range it found is not searched
// for again.
void try_merge_delete_set(const DeleteSet& ds, StructStore& store, Doc& doc, const std::vector<RangeBounds>* bounds) {
  size_t base = 0;
  for (const auto& [client, dels] : ds.clients) {
    auto* structs = store.clients.find(client);
    if (!structs) continue;
    for (size_t di = dels.size(); di-- > 0;) {
      const DeleteRange& del = dels[di];
      if (del.length == 0) continue;
      StructList::iterator first;
      StructList::iterator last;
      if (bounds && (*bounds)[base + di].found) {
        const RangeBounds& at = (*bounds)[base + di];
        // A range of one item that merges with no neighbour merges nothing.
        if (at.first == at.last && (*at.first)->id.clock == del.clock && merges_with_no_neighbour(*at.first)) continue;
        last = at.last;
        first = at.first;
      } else {
        last = structs->find(del.clock + del.length - 1);
        if (last == structs->end()) continue;
        // The first struct starting at or after the range's clock, found by stepping back from
        // the last (the merge steps over the same structs) rather than by a second search.
        first = last;
        for (auto prev = first; first != structs->begin() && (*--prev)->id.clock >= del.clock;) first = prev;
      }
      if ((*first)->id.clock < del.clock) ++first;
      store_merge_left_from(doc, *structs, first, (*last)->id.clock + (*last)->length + 1);
    }
    base += dels.size();
  }
}

// Where the deleted ranges of the transaction finishing lie. Its room is kept for the next
// transaction, unless a large one grew it.
std::vector<RangeBounds>& finish_bounds() {
  thread_local std::vector<RangeBounds> bounds;
  return bounds;
}

}  // namespace

void Doc::finish(Transaction& txn) {
  // Texts that a remote transaction changed are cleaned of redundant marks (see finish_in_full);
  // a transaction that deleted nothing and needs no clean-up, most of them (a keystroke), goes by
  // the shorter road below.
  if (!delete_set_empty(txn.delete_set_) || (!txn.local_ && options_.clean_formatting_after_remote)) {
    finish_in_full(txn);
    return;
  }
  // The delete set holds no range: sorting and merging it changes nothing.
  TransactionSummary summary{txn, txn.origin_, txn.delete_set_, txn.before_state_};
  for (auto& observer : observers_) observer.second(summary);
  // An observer may have released items (an undo manager's stacks cleared).
  if (!delete_set_empty(txn.delete_set_) || !delete_set_empty(txn.released_)) [[unlikely]] collect_deletions(txn);
  merge_and_recycle(txn);
}

void Doc::finish_in_full(Transaction& txn) {
  delete_set_sort_and_merge(txn.delete_set_);
  // Texts that a remote transaction changed are cleaned of redundant marks, each in a
  // transaction of its own that is opened now and committed after this one, as Yjs does.
  std::vector<std::unique_ptr<Transaction>> cleanups;
  if (!txn.local_ && options_.clean_formatting_after_remote) {
    for (Branch* b : txn.changed_types()) {
      if (b->type != TypeRef::Text && b->type != TypeRef::XmlText) continue;
      if (b->item && b->item->is_deleted()) continue;
      cleanups.push_back(std::unique_ptr<Transaction>(new Transaction(*this, {})));
      text_cleanup_after_remote(txn, *cleanups.back(), b);
    }
  }
  TransactionSummary summary{txn, txn.origin_, txn.delete_set_, txn.before_state_};
  for (auto& observer : observers_) observer.second(summary);
  collect_deletions(txn);
  merge_and_recycle(txn);
  for (auto& t : cleanups) t->commit();
}

void Doc::collect_deletions(Transaction& txn) {
  DeleteSet& ds = txn.delete_set_;
  // The ranges holding map entries, noted while collecting, where map tombstones are collected.
  const bool tombstones = options_.gc && options_.collect_map_tombstones;
  EntryRanges entries;
  EntryRanges released_entries;
  std::vector<RangeBounds>* bounds = nullptr;
  if (options_.gc) {
    bounds = &finish_bounds();
    bounds->clear();
    size_t ranges = 0;
    for (const auto& entry : ds.clients) ranges += entry.second.size();
    bounds->reserve(ranges);
    try_gc_delete_set(ds, store_, tombstones ? &entries : nullptr, bounds);
  }
  const bool released = options_.gc && !delete_set_empty(txn.released_);
  if (released) {
    delete_set_sort_and_merge(txn.released_);
    try_gc_released(txn.released_, store_, tombstones ? &released_entries : nullptr);
  }
  if (tombstones) {
    collect_map_tombstones(entries, store_, txn.merge_structs_);
    if (released) collect_map_tombstones(released_entries, store_, txn.merge_structs_);
  }
  try_merge_delete_set(ds, store_, *this, bounds);
  if (bounds && bounds->capacity() > 1024) std::vector<RangeBounds>().swap(*bounds);
  if (released) try_merge_delete_set(txn.released_, store_, *this, nullptr);
}

void Doc::merge_and_recycle(Transaction& txn) {
  // The structs the transaction added, each into the one before it where they form one run.
  for (auto& [client, structs] : store_.clients) {
    const uint64_t clock = structs.end_clock();
    auto it = txn.before_state_.find(client);
    uint64_t before = it == txn.before_state_.end() ? 0 : it->second;
    if (before >= clock) continue;
    // Mostly one struct was added to the client (a keystroke): it is tried against the struct
    // before it without a search.
    if (structs.back()->id.clock == before) {
      structs.merge_last([this](Item* left, Item* right) { return try_merge_items(store_, left, right, *this); });
    } else {
      store_merge_left(*this, client, before, clock);
    }
  }
  for (Item* m : txn.merge_structs_) {
    // An item that merges with no neighbour is passed over without a search.
    if (merges_with_no_neighbour(m)) continue;
    // The struct may have been merged away already: the one holding its clock now stands for it,
    // and it and the struct after it are merged into their left neighbours where they can be.
    auto& structs = *store_.clients.find(m->id.client);
    auto pos = structs.find(m->id.clock);
    if (pos == structs.end()) continue;
    store_merge_left_from(*this, structs, pos, (*pos)->id.clock + (*pos)->length + 1);
  }
  // The transaction is over: what it collected or merged away can be made again.
  for (Item* item : retired_items_) {
    if (item->redone) redone_.erase(item);
    store_.origins.release(*item);
    items_.recycle(item);
  }
  retired_items_.clear();
  for (Branch* branch : retired_branches_) branches_.recycle(branch);
  retired_branches_.clear();
  if (options_.collect_map_tombstones) sweep_keys_when_grown();
}


void Doc::sweep_keys_when_grown() {
  if (keys_.size() < 2 * keys_after_sweep_ + 256 || !store_.pending.empty()) return;
  std::unordered_set<Key> used;
  for (const auto& [name, root] : roots_) used.insert(root->label);
  for (const auto& [client, structs] : store_.clients) {
    for (const Item* s : structs) {
      if (s->gc) continue;
      if (s->parent_sub) used.insert(s->parent_sub);
      if (const auto* t = std::get_if<ContentType>(&s->content); t && t->type->label) used.insert(t->type->label);
    }
  }
  keys_.keep_only(used);
  keys_after_sweep_ = keys_.size();
}

}  // namespace qp::crdt
