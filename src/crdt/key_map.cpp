#include "crdt/key_map.h"

#include <algorithm>
#include <functional>

#include "crdt/item.h"

namespace qp::crdt {
namespace {

constexpr size_t npos = static_cast<size_t>(-1);

size_t key_text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// Keys are addresses: mix the bits so that neighbouring allocations spread over the slots.
size_t key_hash(Key key) {
  uint64_t x = reinterpret_cast<uintptr_t>(key);
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return static_cast<size_t>(x);
}

// A power of two with room for `count` at a load of at most three quarters.
size_t slots_for(size_t count) {
  size_t n = 16;
  while (n * 3 < count * 4 + 4) n *= 2;
  return n;
}

}  // namespace

size_t KeyTable::probe(std::string_view text, size_t hash) const {
  size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i] && *slots_[i] != text) i = (i + 1) & mask;
  return i;
}

Key KeyTable::find(std::string_view text) const {
  if (slots_.empty()) return nullptr;
  return slots_[probe(text, key_text_hash(text))];
}

Key KeyTable::intern(std::string_view text) {
  if ((keys_.size() + 1) * 4 > slots_.size() * 3) {
    std::vector<Key> old = std::move(slots_);
    slots_.assign(slots_for(keys_.size() + 1) * 2, nullptr);
    for (Key k : old)
      if (k) slots_[probe(*k, key_text_hash(*k))] = k;
  }
  size_t i = probe(text, key_text_hash(text));
  if (!slots_[i]) slots_[i] = &keys_.emplace_back(text);
  return slots_[i];
}

size_t KeyMap::position(Key key) const {
  if (index_size_ == 0) {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i] && entries_[i]->parent_sub == key) return i;
    return npos;
  }
  size_t mask = index_size_ - 1;
  for (size_t s = key_hash(key) & mask; index_[s]; s = (s + 1) & mask) {
    const Item* e = entries_[index_[s] - 1];
    if (e && e->parent_sub == key) return index_[s] - 1;  // erased positions are passed over
  }
  return npos;
}

Item* KeyMap::find(Key key) const {
  size_t i = position(key);
  return i == npos ? nullptr : entries_[i];
}

void KeyMap::rebuild_index(size_t count) {
  // Erased positions are dropped first when they are many.
  if (entries_.size() > live_ * 2 + kScanLimit) {
    entries_.erase(std::remove(entries_.begin(), entries_.end(), nullptr), entries_.end());
  }
  index_.reset();
  index_size_ = 0;
  if (entries_.size() <= kScanLimit) return;
  size_t slots = slots_for(std::max(entries_.size(), count));
  index_ = std::make_unique<uint32_t[]>(slots);  // zeroed: every slot empty
  index_size_ = static_cast<uint32_t>(slots);
  size_t mask = slots - 1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i]) continue;
    size_t s = key_hash(entries_[i]->parent_sub) & mask;
    while (index_[s]) s = (s + 1) & mask;
    index_[s] = static_cast<uint32_t>(i + 1);
  }
}

void KeyMap::set(Item* item) {
  size_t i = position(item->parent_sub);
  if (i != npos) {
    entries_[i] = item;
    return;
  }
  // Grows by half rather than doubling: most tables stop growing at a few dozen entries.
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.size() + entries_.size() / 2 + 1);
  entries_.push_back(item);
  ++live_;
  if (entries_.size() <= kScanLimit) return;
  if (entries_.size() * 4 > size_t{index_size_} * 3) {
    rebuild_index(entries_.size());
    return;
  }
  size_t mask = index_size_ - 1;
  size_t s = key_hash(item->parent_sub) & mask;
  while (index_[s]) s = (s + 1) & mask;
  index_[s] = static_cast<uint32_t>(entries_.size());
}

void KeyMap::erase(Key key) {
  size_t i = position(key);
  if (i == npos) return;
  entries_[i] = nullptr;
  --live_;
  if (entries_.size() > live_ * 2 + kScanLimit) rebuild_index(entries_.size());
}

void KeyMap::clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  index_.reset();
  index_size_ = 0;
  live_ = 0;
}

void KeyMap::reserve(size_t count) {
  if (count <= entries_.capacity()) return;
  entries_.reserve(count);
  if (count > kScanLimit) rebuild_index(count);
}

}  // namespace qp::crdt
