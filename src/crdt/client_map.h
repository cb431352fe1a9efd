// ClientMap<T>: per-client data kept in first-insertion order. The update format writes delete
// sets in the order their clients were first seen, so iteration order is part of the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qp::crdt {

template <class T>
class ClientMap {
 public:
  using Entry = std::pair<uint64_t, T>;

  T* find(uint64_t client) {
    auto it = index_.find(client);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  const T* find(uint64_t client) const {
    auto it = index_.find(client);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  T& get_or_create(uint64_t client) {
    auto [it, inserted] = index_.try_emplace(client, entries_.size());
    if (inserted) entries_.emplace_back(client, T{});
    return entries_[it->second].second;
  }
  // Removes a client; later entries keep their relative order.
  void erase(uint64_t client) {
    auto it = index_.find(client);
    if (it == index_.end()) return;
    size_t pos = it->second;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
    index_.erase(it);
    for (auto& [c, i] : index_)
      if (i > pos) --i;
  }
  void clear() {
    entries_.clear();
    index_.clear();
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<uint64_t, size_t> index_;
};

}  // namespace qp::crdt
