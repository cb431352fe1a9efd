/*
 * Creates documents, opens their transactions and manages their root types and observers. active_
 * acts as the gate: while it is set, a second transaction or a change of client id is refused.
 * Roots live in a map by name and in two parallel vectors in creation order, which have to change
 * together.
 */
#include "crdt/doc.h"

#include <algorithm>

#include "crdt/limits.h"

namespace qp::crdt {

Result<std::unique_ptr<Doc>, DocError> Doc::create(uint64_t client_id, DocOptions options) {
  if (client_id == 0 || client_id > kMaxOwnClientId) {
    return err(DocError{DocStatus::InvalidClientId, std::to_string(client_id)});
  }
  return std::unique_ptr<Doc>(new Doc(client_id, std::move(options)));
}

Result<Unit, DocError> Doc::set_client_id(uint64_t client_id) {
  if (client_id == 0 || client_id > kMaxOwnClientId) {
    return err(DocError{DocStatus::InvalidClientId, std::to_string(client_id)});
  }
  if (active_) return err(DocError{DocStatus::TransactionActive, {}});
  client_id_ = client_id;
  return Unit{};
}

Result<Transaction, DocError> Doc::transact(std::string origin) {
  if (active_) return err(DocError{DocStatus::TransactionActive, {}});
  Transaction txn(*this, std::move(origin));
  // This is the address of a local about to be moved into the result, so active_ stays correct
  // only if Transaction's move constructor re-points it.
  active_ = &txn;
  return Result<Transaction, DocError>(std::move(txn));
}

Result<std::unique_ptr<Transaction>, DocError> Doc::transact_held(std::string origin) {
  if (active_) return err(DocError{DocStatus::TransactionActive, {}});
  std::unique_ptr<Transaction> txn(new Transaction(*this, std::move(origin)));
  // The heap object keeps its address when the unique_ptr moves, so active_ needs no update.
  active_ = txn.get();
  return txn;
}

Branch* Doc::alloc_branch(TypeRef type, std::string name) {
  Branch& b = *branches_.make();
  b.type = type;
  if (!name.empty()) b.label = keys_.intern(name);
  b.doc = this;
  return &b;
}

Result<Branch*, DocError> Doc::get_or_create_root(const std::string& name, TypeRef type) {
  auto it = roots_.find(name);
  if (it == roots_.end()) {
    Branch* b = alloc_branch(type);
    b->root = true;
    // alloc_branch sets no label when its name is empty, so the label is interned here whatever
    // the name.
    b->label = keys_.intern(name);
    roots_.emplace(name, b);
    root_order_.push_back(name);
    root_branches_.push_back(b);
    return b;
  }
  Branch* b = it->second;
  // Asking with Unset accepts a root of any kind. Otherwise an untyped root takes the asked kind,
  // and two different set kinds are an error.
  if (type != TypeRef::Unset && b->type != type) {
    if (b->type != TypeRef::Unset) return err(DocError{DocStatus::RootTypeMismatch, name});
    b->type = type;
  }
  return b;
}

Branch* Doc::find_root(std::string_view name) const {
  // A document holds a few roots, found more cheaply by looking through their names (most differ
  // in length) than by a search of the ordered map.
  constexpr size_t kScannedRoots = 16;
  if (root_order_.size() <= kScannedRoots) {
    for (size_t i = 0; i < root_order_.size(); ++i) {
      if (root_order_[i] == name) return root_branches_[i];
    }
    return nullptr;
  }
  auto it = roots_.find(name);
  return it == roots_.end() ? nullptr : it->second;
}

void Doc::forget_roots_after(size_t count) {
  // The map entries go first, while root_order_ still holds the names needed to erase them. A
  // count at or past the number of roots changes nothing.
  for (size_t i = count; i < root_order_.size(); ++i) roots_.erase(root_order_[i]);
  if (count < root_order_.size()) {
    root_order_.resize(count);
    root_branches_.resize(count);
  }
}

namespace {

template <class Observers>
auto observer_at(Observers& observers, const std::string& key) {
  // Gives the first entry whose key is not less than `key`: either the match or the place where
  // inserting keeps the order. Callers must therefore compare the key themselves.
  return std::lower_bound(observers.begin(), observers.end(), key,
                          [](const auto& entry, const std::string& k) { return entry.first < k; });
}

}  // namespace

void Doc::observe_after_transaction(std::string key, AfterTransactionObserver fn) {
  auto it = observer_at(observers_, key);
  if (it != observers_.end() && it->first == key) {
    it->second = std::move(fn);
  } else {
    observers_.emplace(it, std::move(key), std::move(fn));
  }
}

bool Doc::unobserve_after_transaction(const std::string& key) {
  auto it = observer_at(observers_, key);
  if (it == observers_.end() || it->first != key) return false;
  observers_.erase(it);
  return true;
}

}  // namespace qp::crdt
