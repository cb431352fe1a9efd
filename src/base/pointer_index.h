// PointerIndex<T>: a list of distinct pointers in the order they were added, with the position of
// each found quickly. Most uses hold a handful (the types one transaction changed, the stories one
// update typed into): those are found by a scan, with nothing allocated beyond the list. Past
// kScanned, an open-addressing table on the pointers' addresses, at most a quarter full, finds
// them. Clearing keeps the storage for the next round, unless a large round grew it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qp {

template <class T>
class PointerIndex {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  static constexpr size_t kScanned = 16;

  size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  T* operator[](size_t i) const { return keys_[i]; }
  const std::vector<T*>& keys() const { return keys_; }

  // The position of `key`, or npos.
  size_t find(const T* key) const {
    if (slots_.empty()) {
      for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) return i;
      }
      return npos;
    }
    const size_t slot = slots_[slot_of(key)];
    return slot == 0 ? npos : slot - 1;
  }
  bool contains(const T* key) const { return find(key) != npos; }

  // The position of `key`, added last where it was not held; and whether it was added.
  std::pair<size_t, bool> insert(T* key) {
    if (const size_t at = find(key); at != npos) return {at, false};
    keys_.push_back(key);
    if (keys_.size() > kScanned) {
      if (4 * keys_.size() > slots_.size()) {
        reindex();
      } else {
        slots_[slot_of(key)] = keys_.size();
      }
    }
    return {keys_.size() - 1, true};
  }

  // Forgets `key`; the ones after it move up a place. Rare in every use: the table is made again.
  void erase(const T* key) {
    auto it = std::find(keys_.begin(), keys_.end(), key);
    if (it == keys_.end()) return;
    keys_.erase(it);
    reindex();
  }

  // Holds exactly `keys` (distinct), in their order.
  void assign(const std::vector<T*>& keys) {
    keys_ = keys;
    reindex();
  }

  // Forgets every pointer. Storage grown past `kept` pointers is given back.
  void clear(size_t kept = 1024) {
    if (keys_.capacity() > kept) {
      std::vector<T*>().swap(keys_);
    } else {
      keys_.clear();
    }
    if (slots_.size() > 4 * kept) std::vector<size_t>().swap(slots_);
    slots_.clear();
  }

 private:
  // The slot of `key` in the table, or the free one where it would go.
  size_t slot_of(const T* key) const {
    const size_t mask = slots_.size() - 1;
    // Pointees are allocated apart: the low bits of their addresses carry no spread.
    size_t at = static_cast<size_t>((reinterpret_cast<uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull >> 32) & mask;
    while (slots_[at] != 0 && keys_[slots_[at] - 1] != key) at = (at + 1) & mask;
    return at;
  }

  // Makes the table over the list, at most a quarter full, or drops it while the list is short.
  void reindex() {
    slots_.clear();
    if (keys_.size() <= kScanned) return;
    size_t size = 64;
    while (size < 4 * keys_.size()) size *= 2;
    slots_.assign(size, 0);
    for (size_t i = 0; i < keys_.size(); ++i) slots_[slot_of(keys_[i])] = i + 1;
  }

  std::vector<T*> keys_;
  std::vector<size_t> slots_;  // position + 1 of a pointer; 0 for a free slot; empty while short
};

}  // namespace qp
