// ClientMap<T>: per-client data kept in first-insertion order. The update format writes delete
// sets in the order their clients were first seen, so iteration order is part of the bytes.
//
// Most documents and updates name a handful of clients, and every lookup of a struct, a state or
// a deletion goes through here: up to kScanned clients are found by a scan of the entries, with
// no index to hash into or to allocate (an empty or small map is a vector and a null pointer, so
// the many delete sets made, moved and dropped per update cost next to nothing); past that a
// hash index of the positions is built once and kept up to date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qp::crdt {

template <class T>
class ClientMap {
 public:
  using Entry = std::pair<uint64_t, T>;

  T* find(uint64_t client) {
    const size_t at = position(client);
    return at == kNone ? nullptr : &entries_[at].second;
  }
  const T* find(uint64_t client) const {
    const size_t at = position(client);
    return at == kNone ? nullptr : &entries_[at].second;
  }
  // Inline for a client already held (every struct appended after its client's first); a new
  // client is added out of line.
  T& get_or_create(uint64_t client) {
    const size_t at = position(client);
    if (at != kNone) return entries_[at].second;
    return create(client);
  }
  // Removes a client; later entries keep their relative order.
  void erase(uint64_t client) {
    const size_t pos = position(client);
    if (pos == kNone) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
    if (!index_) return;
    if (entries_.size() <= kScanned) {
      index_.reset();
      return;
    }
    index_->erase(client);
    for (auto& [c, i] : *index_)
      if (i > pos) --i;
  }
  void clear() {
    entries_.clear();
    index_.reset();
  }

  ClientMap() = default;
  ClientMap(ClientMap&&) noexcept = default;
  ClientMap& operator=(ClientMap&&) noexcept = default;
  ClientMap(const ClientMap& other)
      : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}
  ClientMap& operator=(const ClientMap& other) {
    if (this != &other) *this = ClientMap(other);
    return *this;
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  static constexpr size_t kScanned = 8;
  static constexpr size_t kNone = SIZE_MAX;

  using Index = std::unordered_map<uint64_t, size_t>;

  // Adds a client the map does not hold.
  [[gnu::noinline]] T& create(uint64_t client) {
    entries_.emplace_back(client, T{});
    if (entries_.size() > kScanned) {
      if (!index_) {
        index_ = std::make_unique<Index>();
        for (size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
      } else {
        index_->emplace(client, entries_.size() - 1);
      }
    }
    return entries_.back().second;
  }

  size_t position(uint64_t client) const {
    if (!index_) {
      for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first == client) return i;
      return kNone;
    }
    auto it = index_->find(client);
    return it == index_->end() ? kNone : it->second;
  }

  std::vector<Entry> entries_;
  // Client -> position in `entries_`, only while there are more than kScanned entries.
  std::unique_ptr<Index> index_;
};

}  // namespace qp::crdt
