// UndoManager: undo and redo of a document's tracked changes, as Yjs's UndoManager does them.
//
// After every transaction whose origin is tracked (compared by value; the manager's own undo
// and redo transactions are always tracked) and that changed something inside a scope type, the
// manager records a step: the clock ranges the transaction added and the deletions it made.
// A change captured less than `capture_timeout` after the previous one joins the open step; a
// barrier (`stop_capturing`) closes the step whatever the clock says. Deleted items of a step
// are kept from garbage collection so that undo can bring them back; when the step leaves the
// stacks without being taken (a new change clears the redo stack, `clear`, `drop_last`), they
// are collected as if they had just been deleted.
//
// Undoing a step deletes what it added and re-creates what it deleted (as new items of this
// document's client, see redo.h), in one transaction under the manager's origin; that
// transaction is recorded as a redo step. A new tracked change clears the redo stack. A step may
// also be taken inside a transaction the caller holds open (`step_in`), as Yjs nests
// transactions: the caller reads the result, may change more, and then commits (the whole
// transaction is recorded as the step) or takes the transaction back (`abandon_step` first).
//
// Time comes from a clock the caller supplies, in milliseconds. The document must outlive the
// manager.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "crdt/delete_set.h"
#include "crdt/doc_error.h"

namespace qp::crdt {

class Doc;
struct Branch;
struct Item;
class Transaction;
struct TransactionSummary;

struct UndoOptions {
  // Tracked changes closer together than this many milliseconds join one step.
  uint64_t capture_timeout = 500;
  // Origins whose transactions are recorded. The default tracks transactions without origin.
  std::set<std::string> tracked_origins = {std::string()};
  // The origin of the manager's own undo and redo transactions.
  std::string origin = std::string("\0undo-manager", 13);
  // Current time in milliseconds, read once per recorded transaction; the system clock when
  // not given.
  std::function<uint64_t()> clock;
  // Collect the deleted items of a step that leaves the stacks without being taken. Yjs keeps
  // them (with their content) for the document's life; off, the document holds exactly what
  // Yjs's would.
  bool collect_released = true;
};

class UndoManager {
 public:
  // A manager over `doc`; it observes the document's transactions until it is destroyed.
  static std::unique_ptr<UndoManager> create(Doc& doc, UndoOptions options = {});
  ~UndoManager();
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  // Adds a type to the scope (a type already there is not added twice).
  void add_to_scope(Branch* type);
  void add_tracked_origin(std::string origin) {
    options_.tracked_origins.insert(std::move(origin));
    last_untracked_.reset();
  }
  void remove_tracked_origin(const std::string& origin) {
    options_.tracked_origins.erase(origin);
    last_tracked_.reset();
  }

  // Reverts the top step of the undo stack; false when no step changed anything. Refused while
  // a transaction of the document is open.
  Result<bool, DocError> undo();
  // Reapplies the top step of the redo stack.
  Result<bool, DocError> redo();
  // Takes the top step of the undo (or redo) stack inside `txn`, an open transaction of the
  // document under the manager's origin; false when no step changed anything. When `txn`
  // commits, it is recorded on the other stack as the transaction of `undo()` would be. A caller
  // that takes the transaction's changes back instead calls `abandon_step` before that: the steps
  // go back on their stack and the marks the step left on items (the copies' links, kept
  // enclosing types) are cleared, so that nothing of the step is left. One step at a time.
  // `abandon_step` answers how many steps went back (steps that changed nothing, which the step
  // used up on its way, and the one it took).
  Result<bool, DocError> step_in(Transaction& txn, bool undo);
  size_t abandon_step();
  // The origin of the manager's own transactions.
  const std::string& origin() const { return options_.origin; }
  bool can_undo() const { return !undo_stack_.empty(); }
  bool can_redo() const { return !redo_stack_.empty(); }
  size_t undo_depth() const { return undo_stack_.size(); }
  size_t redo_depth() const { return redo_stack_.size(); }

  // The barrier: the next recorded change starts a new step.
  void stop_capturing() { last_change_ = 0; }
  // Empties the stacks and lets their deleted items be collected again. Refused while a
  // transaction is open.
  Status<DocError> clear(bool undo_stack = true, bool redo_stack = true);
  // Forgets the top step of the undo (or redo) stack without applying it, and lets its deleted
  // items be collected again. Refused while a transaction is open.
  Status<DocError> drop_last(bool undo_stack);

 private:
  struct StackItem {
    DeleteSet insertions;
    DeleteSet deletions;
  };

  UndoManager(Doc& doc, UndoOptions options);
  bool in_scope(const Item* item) const;
  void on_transaction(const TransactionSummary& summary);
  // Stops keeping a deleted item of a step that leaves the stacks, and hands it to the
  // transaction to be collected.
  void release(Transaction& txn, Item* item);
  void clear_stacks(Transaction& txn, bool undo_stack, bool redo_stack);
  Result<bool, DocError> pop(bool undo);
  // Takes steps off `stack` in `txn` until one changes something; the steps taken are appended to
  // `taken` and the items whose `keep` was set to `kept`, when given.
  bool perform(Transaction& txn, std::vector<StackItem>& stack, std::vector<StackItem>* taken,
               std::vector<Item*>* kept);

  // A step taken by `step_in` whose transaction is still open.
  struct OpenStep {
    bool undo;
    uint64_t clock;  // the document client's state before the step
    std::vector<StackItem> taken;
    std::vector<Item*> kept;
  };

  Doc& doc_;
  UndoOptions options_;
  std::string observer_key_;
  std::vector<Branch*> scope_;
  std::vector<StackItem> undo_stack_;
  std::vector<StackItem> redo_stack_;
  bool undoing_ = false;
  bool redoing_ = false;
  std::optional<OpenStep> open_;
  uint64_t last_change_ = 0;
  // The origin last found among the tracked ones: a run of changes comes under one origin, which
  // is then told by one comparison instead of a look-up in the set.
  std::optional<std::string> last_tracked_;
  // The same for the origin last found not tracked (a peer's updates, between local changes).
  std::optional<std::string> last_untracked_;
};

}  // namespace qp::crdt
