#include "crdt/undo_manager.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "crdt/branch.h"
#include "crdt/doc.h"
#include "crdt/integrate.h"
#include "crdt/item.h"
#include "crdt/redo.h"
#include "crdt/struct_store.h"
#include "crdt/transaction.h"

namespace qp::crdt {
namespace {

uint64_t system_millis() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

}  // namespace

std::unique_ptr<UndoManager> UndoManager::create(Doc& doc, UndoOptions options) {
  return std::unique_ptr<UndoManager>(new UndoManager(doc, std::move(options)));
}

UndoManager::UndoManager(Doc& doc, UndoOptions options) : doc_(doc), options_(std::move(options)) {
  if (!options_.clock) options_.clock = system_millis;
  // One key per manager; several managers may observe one document.
  observer_key_ = "\xffundo-manager:" + std::to_string(reinterpret_cast<uintptr_t>(this));
  doc_.observe_after_transaction(observer_key_, [this](const TransactionSummary& s) { on_transaction(s); });
}

UndoManager::~UndoManager() { doc_.unobserve_after_transaction(observer_key_); }

void UndoManager::add_to_scope(Branch* type) {
  if (std::find(scope_.begin(), scope_.end(), type) == scope_.end()) scope_.push_back(type);
}

bool UndoManager::in_scope(const Item* item) const {
  for (const Branch* type : scope_)
    if (is_parent_of(type, item)) return true;
  return false;
}

void UndoManager::on_transaction(const TransactionSummary& s) {
  Transaction& txn = s.transaction;
  bool tracked = s.origin == options_.origin || (last_tracked_ && *last_tracked_ == s.origin);
  if (!tracked && !(last_untracked_ && *last_untracked_ == s.origin)) {
    if (options_.tracked_origins.count(s.origin) > 0) {
      tracked = true;
      last_tracked_ = s.origin;
    } else {
      last_untracked_ = s.origin;
    }
  }
  bool undoing = undoing_;
  bool redoing = redoing_;
  if (open_) {
    // The transaction of a step taken by step_in: only one transaction is open at a time.
    open_.reset();
    undoing_ = redoing_ = false;
  }
  // Whether the scope changed is asked only of a tracked transaction (a peer's is not).
  if (!tracked || !txn.changed_within_any(scope_)) return;
  std::vector<StackItem>& stack = undoing ? redo_stack_ : undo_stack_;
  if (undoing) {
    stop_capturing();  // the next undo must not join this redo step
  } else if (!redoing) {
    if (!redo_stack_.empty()) clear_stacks(txn, false, true);  // a new change drops what could be redone
  }
  // The structs the transaction added, client by client: joined to the last step's insertions
  // where the change joins that step, else the insertions of a step of their own.
  uint64_t now = options_.clock();
  // A clock that went back counts as no time passing.
  bool within = last_change_ > 0 && (now < last_change_ || now - last_change_ < options_.capture_timeout);
  const bool joins = within && !stack.empty() && !undoing && !redoing;
  // Each client's clocks from the state before the transaction to the end of its structs (the
  // state after it, read from the store without making that state's vector).
  DeleteSet insertions;
  for (const auto& [client, structs] : txn.doc().store().clients) {
    const uint64_t end = structs.end_clock();
    const uint64_t start = s.before_state.get(client);
    if (end <= start) continue;
    if (joins) {
      delete_set_merge_range_into(stack.back().insertions, client, start, end - start);
    } else {
      delete_set_add(insertions, client, start, end - start);
    }
  }
  if (joins) {
    delete_set_merge_into(stack.back().deletions, s.delete_set);
  } else {
    stack.push_back(StackItem{std::move(insertions), s.delete_set});
  }
  if (!undoing && !redoing) last_change_ = now;
  // Deleted items of the step must survive garbage collection (typing deletes none).
  if (delete_set_empty(s.delete_set)) return;
  iterate_deleted_structs(txn, s.delete_set, [&](Item* item) {
    if (!item->gc && in_scope(item)) keep_item(item, true);
  });
}

void UndoManager::release(Transaction& txn, Item* item) {
  if (item->gc || !in_scope(item)) return;
  keep_item(item, false);
  // What no step can bring back any more is collected when the transaction ends; otherwise an
  // item deleted while a step kept it would hold its content (and its whole subtree) for the
  // document's life.
  if (item->deleted && options_.collect_released) delete_set_add(txn.released(), item->id.client, item->id.clock, item->length);
}

void UndoManager::clear_stacks(Transaction& txn, bool undo_stack, bool redo_stack) {
  auto empty = [&](std::vector<StackItem>& stack) {
    for (const StackItem& si : stack) {
      iterate_deleted_structs(txn, si.deletions, [&](Item* item) { release(txn, item); });
    }
    stack.clear();
  };
  if (undo_stack) empty(undo_stack_);
  if (redo_stack) empty(redo_stack_);
}

Status<DocError> UndoManager::clear(bool undo_stack, bool redo_stack) {
  if (!((undo_stack && can_undo()) || (redo_stack && can_redo()))) return Unit{};
  auto txn = doc_.transact();
  if (!txn) return err(std::move(txn.error()));
  clear_stacks(*txn, undo_stack, redo_stack);
  txn->commit();
  return Unit{};
}

Status<DocError> UndoManager::drop_last(bool undo_stack) {
  std::vector<StackItem>& stack = undo_stack ? undo_stack_ : redo_stack_;
  if (stack.empty()) return Unit{};
  auto txn = doc_.transact();
  if (!txn) return err(std::move(txn.error()));
  iterate_deleted_structs(*txn, stack.back().deletions, [&](Item* item) { release(*txn, item); });
  stack.pop_back();
  txn->commit();
  return Unit{};
}

Result<bool, DocError> UndoManager::undo() { return pop(true); }
Result<bool, DocError> UndoManager::redo() { return pop(false); }

Result<bool, DocError> UndoManager::pop(bool undo) {
  auto opened = doc_.transact(options_.origin);
  if (!opened) return err(std::move(opened.error()));
  Transaction& txn = *opened;
  bool result = perform(txn, undo ? undo_stack_ : redo_stack_, nullptr, nullptr);
  undoing_ = undo;
  redoing_ = !undo;
  txn.commit();  // records the step on the other stack
  undoing_ = redoing_ = false;
  return result;
}

Result<bool, DocError> UndoManager::step_in(Transaction& txn, bool undo) {
  if (!txn.active() || &txn.doc() != &doc_ || txn.origin() != options_.origin || open_) {
    return err(DocError{DocStatus::TransactionActive,
                        "an undo step takes an open transaction of the manager's origin, one step at a time"});
  }
  open_.emplace(OpenStep{undo, store_state(doc_.store(), doc_.client_id()), {}, {}});
  bool result = perform(txn, undo ? undo_stack_ : redo_stack_, &open_->taken, &open_->kept);
  undoing_ = undo;  // read when the transaction commits
  redoing_ = !undo;
  return result;
}

size_t UndoManager::abandon_step() {
  if (!open_) return 0;
  const size_t steps = open_->taken.size();
  std::vector<StackItem>& stack = open_->undo ? undo_stack_ : redo_stack_;
  for (auto it = open_->taken.rbegin(); it != open_->taken.rend(); ++it) stack.push_back(std::move(*it));
  for (Item* item : open_->kept) item->keep = false;
  doc_.forget_redone_from(doc_.client_id(), open_->clock);
  open_.reset();
  undoing_ = redoing_ = false;
  return steps;
}

bool UndoManager::perform(Transaction& txn, std::vector<StackItem>& stack, std::vector<StackItem>* taken,
                          std::vector<Item*>* kept) {
  bool result = false;
  while (!stack.empty() && !result) {
    StackItem si = std::move(stack.back());
    stack.pop_back();
    std::vector<Item*> to_redo;
    std::unordered_set<const Item*> redo_set;
    std::vector<Item*> to_delete;
    bool performed = false;
    // What the step added, wherever redo has moved it since.
    iterate_deleted_structs(txn, si.insertions, [&](Item* s) {
      if (s->gc) return;
      if (s->redone) {
        Redone r = follow_redone(txn, s->id);
        if (!r.item) return;
        s = r.diff > 0 ? store_get_clean_start(txn, Id{r.item->id.client, r.item->id.clock + r.diff}) : r.item;
      }
      if (!s->is_deleted() && in_scope(s)) to_delete.push_back(s);
    });
    // What the step deleted, except what it also added (created and deleted within the step).
    iterate_deleted_structs(txn, si.deletions, [&](Item* s) {
      if (!s->gc && in_scope(s) && !delete_set_contains(si.insertions, s->id) && redo_set.insert(s).second) {
        to_redo.push_back(s);
      }
    });
    for (Item* s : to_redo) performed = redo_item(txn, s, redo_set, si.insertions, kept) != nullptr || performed;
    // Children before their parents.
    for (size_t i = to_delete.size(); i-- > 0;) {
      delete_item(txn, to_delete[i]);
      performed = true;
    }
    result = performed;
    if (taken) taken->push_back(std::move(si));
  }
  return result;
}

}  // namespace qp::crdt
