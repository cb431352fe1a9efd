// Transaction: the unit in which a document changes. It carries an origin (a byte string,
// compared by value), collects the delete set and the structs to merge, and on commit runs the
// after-transaction observers, then garbage collection and merging, as Yjs does.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/pointer_index.h"
#include "crdt/delete_set.h"
#include "crdt/struct_store.h"

namespace qp::crdt {

class Doc;
struct Branch;
struct Item;
class Transaction;

// What after-transaction observers see of a committed transaction. The transaction itself is
// still open while observers run (before garbage collection and merging), so an observer may
// split structs or mark items to keep through it.
struct TransactionSummary {
  TransactionSummary(Transaction& txn, const std::string& origin, const DeleteSet& deletions, const StateVector& before)
      : transaction(txn), origin(origin), delete_set(deletions), before_state(before) {}

  Transaction& transaction;
  const std::string& origin;
  const DeleteSet& delete_set;  // sorted and merged
  const StateVector& before_state;
  // The state vector after the transaction, made when first asked for (most observers only ask
  // whether anything changed). Observers split structs but add none, so it is the same for each.
  const StateVector& after_state() const;
  // Whether the transaction deleted anything or added structs, told without making the state
  // vector after it.
  bool changed() const;

 private:
  mutable std::optional<StateVector> after_;
};

class Transaction {
 public:
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  // A transaction still open is committed. The destructor never throws: when the commit fails
  // (an allocation that cannot be made, most often while an earlier failure unwinds) the
  // transaction is closed where the commit stopped. Code that needs to know whether its change
  // was committed whole calls commit() itself.
  ~Transaction() noexcept;

  // Ends the transaction: observers, garbage collection, merging. Idempotent. The transaction is
  // closed even when this throws: a commit that failed is not run again.
  void commit();
  bool active() const { return doc_ != nullptr; }

  Doc& doc() { return *doc_; }
  const std::string& origin() const { return origin_; }
  DeleteSet& delete_set() { return delete_set_; }
  const StateVector& before_state() const { return before_state_; }
  std::vector<Item*>& merge_structs() { return merge_structs_; }
  // Deleted items that an undo manager stopped keeping in this transaction; the document
  // collects them when the transaction ends, as it collects what the transaction deleted.
  DeleteSet& released() { return released_; }

  // Whether the changes are the document's own (true) or an update applied from a peer.
  // Applying an update marks its transaction remote; texts changed by a remote transaction are
  // cleaned of redundant formatting afterwards, as Yjs does.
  bool local() const { return local_; }
  void mark_remote() { local_ = false; }

  // Records that the children or entries of `type` changed, unless the type was created in this
  // transaction or is deleted (Yjs's addChangedTypeToTransaction).
  void add_changed_type(Branch* type);
  // Forgets a type that was deleted in this transaction.
  void remove_changed_type(Branch* type);
  // The changed types in the order they were first recorded.
  std::vector<Branch*> changed_types() const { return changed_.keys(); }

  // What the transaction has collected up to some point, so that an operation refused half-way
  // (applying an update) can put the transaction back as it was.
  struct Savepoint {
    bool local = true;
    // For each client of the delete set, in its order, how many ranges it held.
    std::vector<std::pair<uint64_t, size_t>> deletions;
    std::vector<Branch*> changed;
    Branch* last_changed = nullptr;
    size_t merge_structs = 0;
  };
  Savepoint savepoint() const;
  // Restores the records of the savepoint. Structs queued for merging since then stay queued
  // only when the store still holds them, that is when their clock lies below `state`.
  void rollback_to(const Savepoint& point, const StateVector& state);
  // Whether `type` or a type nested in it changed (Yjs's changedParentTypes).
  bool changed_within(const Branch* type) const;
  // Whether any of `types` or a type nested in one of them changed: each changed type's
  // ancestors are walked once for all of them.
  bool changed_within_any(const std::vector<Branch*>& types) const;

 private:
  friend class Doc;
  Transaction(Doc& doc, std::string origin);

  Doc* doc_;
  std::string origin_;
  bool local_ = true;

  PointerIndex<Branch> changed_;  // the recorded types in the order first recorded
  Branch* last_changed_ = nullptr;  // recorded last and still recorded
  // A type found made in this transaction (its item's clock at or past the state before it),
  // which is never recorded; null after a rollback, which may have taken its item back.
  Branch* last_new_ = nullptr;
  DeleteSet delete_set_;
  StateVector before_state_;
  std::vector<Item*> merge_structs_;
  DeleteSet released_;
};

}  // namespace qp::crdt
