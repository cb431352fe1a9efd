// Transaction: the unit in which a document changes. It carries an origin (a byte string,
// compared by value), collects the delete set and the structs to merge, and on commit runs the
// after-transaction observers, then garbage collection and merging, as Yjs does.
#pragma once

#include <string>
#include <vector>

#include "crdt/delete_set.h"
#include "crdt/struct_store.h"

namespace qp::crdt {

class Doc;
struct Item;

// What after-transaction observers see of a committed transaction.
struct TransactionSummary {
  const std::string& origin;
  const DeleteSet& delete_set;  // sorted and merged
  const StateVector& before_state;
  const StateVector& after_state;
  // Whether the transaction deleted anything or added structs.
  bool changed() const { return !delete_set_empty(delete_set) || before_state != after_state; }
};

class Transaction {
 public:
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction() { commit(); }

  // Ends the transaction: observers, garbage collection, merging. Idempotent.
  void commit();
  bool active() const { return doc_ != nullptr; }

  Doc& doc() { return *doc_; }
  const std::string& origin() const { return origin_; }
  DeleteSet& delete_set() { return delete_set_; }
  const StateVector& before_state() const { return before_state_; }
  std::vector<Item*>& merge_structs() { return merge_structs_; }

 private:
  friend class Doc;
  Transaction(Doc& doc, std::string origin);

  Doc* doc_;
  std::string origin_;
  DeleteSet delete_set_;
  StateVector before_state_;
  std::vector<Item*> merge_structs_;
};

}  // namespace qp::crdt
