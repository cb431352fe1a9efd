// Doc: a collaborative document compatible with Yjs (update format version 1). It owns its
// items and shared types, the struct store, the root types by name and the after-transaction
// observers. Every change happens inside a Transaction opened with `transact`.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "crdt/arena.h"
#include "crdt/branch.h"
#include "crdt/doc_error.h"
#include "crdt/item.h"
#include "crdt/key_map.h"
#include "crdt/limits.h"
#include "crdt/struct_store.h"
#include "crdt/transaction.h"

namespace qp::crdt {

struct DocOptions {
  bool gc = true;    // collect deleted content at the end of each transaction, as Yjs does
  // After a remote transaction, delete the formatting marks it left redundant in the texts it
  // changed, in a transaction of the document's own, as Yjs does. A replica that must hold
  // exactly what its peers sent turns it off.
  bool clean_formatting_after_remote = true;
  std::string guid;  // the document's GUID (informational)
  // Most structs and deletion ranges kept waiting for missing updates (see apply_update).
  uint64_t max_pending_structs = kDefaultMaxPendingStructs;
  // The document is never exchanged with peers. Deleted map entries are then collected whole
  // at the end of the transaction that deleted (or stopped keeping) them: unlinked from their
  // key's chain, the entry after them naming the one before, the key dropped from the map when
  // no entry is left and, once unused, from the key table. A peer keeps them only so that a
  // concurrent set of the same key can name them as its origin. Needs `gc`.
  bool collect_map_tombstones = false;
};

using AfterTransactionObserver = std::function<void(const TransactionSummary&)>;

class Doc {
 public:
  // A document writing with `client_id`, which must lie in 1..2^53-1.
  static Result<std::unique_ptr<Doc>, DocError> create(uint64_t client_id, DocOptions options = {});

  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  uint64_t client_id() const { return client_id_; }
  // Writes from now on under `client_id` (1..2^53-1, and not open in a transaction). A document
  // filled under one id and handed to a peer that writes under another keeps what it holds, as
  // if the peer had received it as an update.
  Result<Unit, DocError> set_client_id(uint64_t client_id);
  const DocOptions& options() const { return options_; }
  void set_max_pending_structs(uint64_t limit) { options_.max_pending_structs = limit; }
  // The keys held when collecting starts are taken as swept: the first sweep waits until the
  // table has grown past them as later ones do, so that the first commit does not walk the store.
  void set_collect_map_tombstones(bool on) {
    if (on && !options_.collect_map_tombstones) keys_after_sweep_ = keys_.size();
    options_.collect_map_tombstones = on;
  }

  // Opens the one transaction of the document; refused while another is open.
  Result<Transaction, DocError> transact(std::string origin = {});
  // The same, made in place on the heap, for a holder that keeps it open a while and moves
  // around itself (a transaction is not cheap to move).
  Result<std::unique_ptr<Transaction>, DocError> transact_held(std::string origin);
  bool in_transaction() const { return active_ != nullptr; }

  // The root type of that name, created when absent. A root that exists untyped (its items
  // arrived first) takes the asked kind; one of another kind is refused.
  Result<Branch*, DocError> get_or_create_root(const std::string& name, TypeRef type);
  // The root type of that name, or null; never creates.
  Branch* find_root(std::string_view name) const;
  // Root names in order of creation.
  const std::vector<std::string>& root_names() const { return root_order_; }
  // Forgets the roots created after the first `count` (an update that named them was refused);
  // their branches stay allocated but can no longer be found.
  void forget_roots_after(size_t count);

  // Registers an observer under a key (a byte string); a second registration under the same
  // key replaces the first. Observers run in key order after every transaction; an observer
  // neither registers nor removes observers while it runs.
  void observe_after_transaction(std::string key, AfterTransactionObserver fn);
  bool unobserve_after_transaction(const std::string& key);

  StructStore& store() { return store_; }
  const StructStore& store() const { return store_; }

  // The document's map keys: items and entry tables hold interned keys.
  KeyTable& keys() { return keys_; }
  const KeyTable& keys() const { return keys_; }
  Key intern_key(std::string_view key) { return keys_.intern(key); }
  Key intern_key(const KnownKey& key) {
    Key k = keys_.find(key);
    return k ? k : keys_.intern(key.text());
  }
  // Makes a text value share the document's copy of equal texts (values kept in items); other
  // values, most of those written, are told so here.
  void share_text(Any& value) {
    if (value.kind() == Any::Kind::String || value.kind() == Any::Kind::Bytes) texts_.share(value);
  }
  // A String value of `text` sharing the document's copy of it (see TextPool::string).
  Any shared_string(std::string_view text) { return texts_.string(text); }

  // The id of the copy that replaced an item with `redone` set (undo and redo). Few items are
  // ever replaced, so the ids live here instead of in every item.
  Id redone_id(const Item* item) const { return redone_.at(item); }
  OptionalId redone_of(const Item* item) const {
    return item->redone ? OptionalId(redone_.at(item)) : OptionalId();
  }
  void set_redone(Item* item, Id copy) {
    item->redone = true;
    redone_[item] = copy;
  }
  // Forgets every link to a copy of `client` from `clock` on (copies a step made that is taken
  // back with its transaction).
  void forget_redone_from(uint64_t client, uint64_t clock) {
    for (auto it = redone_.begin(); it != redone_.end();) {
      if (it->second.client == client && it->second.clock >= clock) {
        const_cast<Item*>(it->first)->redone = false;
        it = redone_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Allocation of document-owned objects (stable addresses while the document reaches them).
  Item* alloc_item() { return items_.make(); }
  Branch* alloc_branch(TypeRef type, std::string name = {});
  // Hands back a GC struct merged into its left neighbour, or the type of a collected item: the
  // document no longer reaches it. It is reused once the running transaction has ended (until
  // then the transaction may still read it).
  void retire_item(Item* item) { retired_items_.push_back(item); }
  void retire_branch(Branch* branch) { retired_branches_.push_back(branch); }
  // Items and types in use (made and not handed back).
  size_t live_items() const { return items_.live(); }
  size_t live_branches() const { return branches_.live(); }

 private:
  friend class Transaction;
  Doc(uint64_t client_id, DocOptions options) : client_id_(client_id), options_(std::move(options)) {}
  void finish(Transaction& txn);
  // Finishing a transaction that deleted something or needs clean-ups: the clean-ups opened
  // before the observers run, and the collection and merging of deleted structs after them, which
  // most transactions (a keystroke) skip.
  void finish_in_full(Transaction& txn);
  void collect_deletions(Transaction& txn);
  // The structs the transaction added or split, merged where they form one run, and the
  // document objects it retired made reusable.
  void merge_and_recycle(Transaction& txn);
  // Drops the keys no struct or type uses any more, once the table has grown enough since it
  // was last swept that walking the store costs little per key.
  void sweep_keys_when_grown();

  uint64_t client_id_;
  DocOptions options_;
  StructStore store_;
  KeyTable keys_;
  size_t keys_after_sweep_ = 0;
  TextPool texts_;
  std::unordered_map<const Item*, Id> redone_;
  Arena<Item, 512> items_;
  Arena<Branch, 512> branches_;
  std::vector<Item*> retired_items_;
  std::vector<Branch*> retired_branches_;
  std::map<std::string, Branch*, std::less<>> roots_;  // found by views of their names
  std::vector<std::string> root_order_;
  std::vector<Branch*> root_branches_;  // the root of each name of root_order_
  // In key order; read one after another after every transaction.
  std::vector<std::pair<std::string, AfterTransactionObserver>> observers_;
  Transaction* active_ = nullptr;
  // The storage of the last closed transaction's state before it, of its changed types and of
  // its structs to merge, which the next transaction fills again instead of allocating its own.
  StateVector::Entries spare_state_;
  PointerIndex<Branch> spare_changed_;
  std::vector<Item*> spare_merge_;
};

}  // namespace qp::crdt
